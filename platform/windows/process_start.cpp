#include "platform/process_start.h"

#include <windows.h>

#include <shellapi.h>
#include <shlwapi.h>

#include <vector>

#include <wx/filename.h>

#include "kiln/log/logger.h"

namespace {

// ShellExecuteExW on path with the "open" verb, in folder when given. The
// shell starts programs directly and hands documents (and .cmd scripts) to
// their registered handlers; no command line is parsed from path.
bool ShellOpen(const wxString& path, const wxString& folder) {
    const std::wstring file = path.ToStdWstring();
    const std::wstring directory = folder.ToStdWstring();
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = file.c_str();
    info.lpDirectory = directory.empty() ? nullptr : directory.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info)) {
        Logger::WarnLog(wxString::Format("Cannot start %s (error %lu)", path,
                                         static_cast<unsigned long>(GetLastError())));
        return false;
    }
    return true;
}

}  // namespace

bool StartProgram(const wxString& path) {
    if (path.empty() || !wxFileName::Exists(path)) {
        return false;
    }
    // The program's own folder is its working folder.
    std::vector<wchar_t> folder(path.wc_str(), path.wc_str() + path.length() + 1);
    PathRemoveFileSpecW(folder.data());
    return ShellOpen(path, wxString(folder.data()));
}

bool OpenWithDefault(const wxString& path) {
    return ShellOpen(path, wxString());
}

bool OpenFolder(const wxString& folder) {
    if (folder.empty() || !wxFileName::DirExists(folder)) {
        return false;
    }
    return ShellOpen(folder, wxString());
}
