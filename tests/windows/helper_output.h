// What the Windows test helpers print: wide texts as JSON strings in UTF-8,
// so the test reads them back whatever the system's code page is.
#pragma once

#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

struct LocalReleaser {
    void operator()(LPWSTR* block) const { LocalFree(block); }
};

// A command line split as the C run-time splits it.
inline std::vector<std::wstring> SplitCommandLine(const std::wstring& line) {
    int count = 0;
    std::unique_ptr<LPWSTR, LocalReleaser> words(CommandLineToArgvW(line.c_str(), &count));
    return words ? std::vector<std::wstring>(words.get(), words.get() + count)
                 : std::vector<std::wstring>();
}

// The program's own arguments as wide texts (argv is in the ANSI code page).
inline std::vector<std::wstring> WideArguments() {
    return SplitCommandLine(GetCommandLineW());
}

inline std::string Utf8(const std::wstring& text) {
    if (text.empty()) {
        return std::string();
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size,
                        nullptr, nullptr);
    return bytes;
}

inline std::string JsonString(const std::wstring& text) {
    std::string out = "\"";
    for (const char c : Utf8(text)) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// One line on standard output, as bytes (no code-page conversion).
inline void PrintLine(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
