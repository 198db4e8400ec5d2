/*
 * Finds the shared data folder and the running program's path and name, each empty when Windows
 * gives no answer.
 */
#include "platform/data_folder.h"

#include <windows.h>

#include <shlobj.h>

#include <vector>

#include <wx/filename.h>

// The all-users application-data folder (CSIDL_COMMON_APPDATA), with no
// application name appended.
wxString StateHome() {
    wchar_t path[MAX_PATH] = {};
    if (FAILED(
            SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path))) {
        return wxString();
    }
    wxString folder(path);
    // Trailing separators go, but three characters stay, so "C:\" keeps the backslash that makes
    // it a root.
    while (folder.length() > 3 && (folder.EndsWith("\\") || folder.EndsWith("/"))) {
        folder.RemoveLast();
    }
    return folder;
}

wxString ExecutablePath() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return wxString();
        }
        // A length equal to the buffer size means the path was cut, so the buffer doubles from 260
        // until it fits; the last size tried is 33280.
        if (length < buffer.size()) {
            return wxString(buffer.data(), length);
        }
        if (buffer.size() >= 32768) {
            return wxString();
        }
        buffer.resize(buffer.size() * 2);
    }
}

wxString ExecutableName() {
    const wxString path = ExecutablePath();
    return path.empty() ? wxString() : wxFileName(path, wxPATH_WIN).GetName();
}
