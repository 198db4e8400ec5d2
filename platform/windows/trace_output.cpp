#include "platform/trace_output.h"

#include <windows.h>

#include "platform/windows/wide_path.h"

void WriteTraceLine(const std::string& line) {
    try {
        // One call per line, ended as debug viewers expect.
        const std::wstring wide = WideText(line + "\n");
        OutputDebugStringW(wide.empty() ? L"(a trace line that is not UTF-8)\n" : wide.c_str());
    } catch (...) {
    }
}
