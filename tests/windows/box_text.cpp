// Prints the texts a window's controls show the player (a message box's, or
// the main window's folder field):
//   box_text CAPTION [WAIT_MS]
// waits up to WAIT_MS (default 10000) for a visible top-level window whose
// title is CAPTION, then prints one JSON line per such window: the class and
// text of each child window ([["Static","..."],["Button","OK"]]). Exit code 1
// when no such window came in time.
#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

#include "helper_output.h"

namespace {

std::wstring TextOf(HWND window) {
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(
        static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

// GetWindowTextW gives only captions of another process's windows; a
// control's own text (an edit field's) comes with WM_GETTEXT, bounded in case
// its program hangs.
std::wstring ControlTextOf(HWND control) {
    constexpr UINT kWaitMs = 2000;
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(control, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kWaitMs, &length)) {
        return TextOf(control);
    }
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(control, WM_GETTEXT, text.size(),
                             reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG, kWaitMs,
                             &copied)) {
        return TextOf(control);
    }
    text.resize(static_cast<size_t>(copied));
    return text;
}

std::wstring ClassOf(HWND window) {
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return name;
}

struct Search {
    std::wstring caption;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectBox(HWND window, LPARAM data) {
    Search& search = *reinterpret_cast<Search*>(data);
    if (IsWindowVisible(window) && TextOf(window) == search.caption) {
        search.found.push_back(window);
    }
    return TRUE;
}

BOOL CALLBACK PrintChild(HWND child, LPARAM data) {
    std::string& line = *reinterpret_cast<std::string*>(data);
    line += (line.size() > 1 ? "," : "");
    line += "[" + JsonString(ClassOf(child)) + "," + JsonString(ControlTextOf(child)) + "]";
    return TRUE;
}

}  // namespace

int main() {
    const std::vector<std::wstring> arguments = WideArguments();
    if (arguments.size() < 2) {
        std::fputs("usage: box_text CAPTION [WAIT_MS]\n", stderr);
        return 2;
    }
    Search search{arguments[1], {}};
    const DWORD wait = arguments.size() > 2
                           ? static_cast<DWORD>(std::wcstoul(arguments[2].c_str(), nullptr, 10))
                           : 10000;
    const DWORD start = GetTickCount();
    for (;;) {
        EnumWindows(CollectBox, reinterpret_cast<LPARAM>(&search));
        if (!search.found.empty() || GetTickCount() - start >= wait) {
            break;
        }
        Sleep(100);
    }
    for (HWND box : search.found) {
        std::string line = "[";
        EnumChildWindows(box, PrintChild, reinterpret_cast<LPARAM>(&line));
        PrintLine(line + "]");
    }
    return search.found.empty() ? 1 : 0;
}
