/*
 * Works out the user's state folder and the running program's path and name. StateHome takes
 * XDG_STATE_HOME if it is absolute, else .local/state below the home folder, which HomeFolder
 * reads from HOME or, failing that, from the user database. An empty string means not found.
 */
#include "platform/data_folder.h"

#include <cstdlib>
#include <vector>

#include <pwd.h>
#include <unistd.h>

#include <wx/filename.h>

namespace {

bool IsAbsolute(const char* path) {
    return path != nullptr && path[0] == '/';
}

wxString HomeFolder() {
    const char* home = std::getenv("HOME");
    if (IsAbsolute(home)) {
        return wxString::FromUTF8(home);
    }
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it names no limit; 16384 then serves.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r also returns 0 when the user has no entry, so found must be checked too.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && IsAbsolute(found->pw_dir)) {
        return wxString::FromUTF8(found->pw_dir);
    }
    return wxString();
}

// Trailing separators dropped, except the one that is the root folder.
wxString WithoutTrailingSlashes(wxString path) {
    while (path.length() > 1 && path.EndsWith("/")) {
        path.RemoveLast();
    }
    return path;
}

// A home of "/" gives "/.local/state", without a double slash.
wxString Join(const wxString& folder, const wxString& name) {
    return folder.EndsWith("/") ? folder + name : folder + "/" + name;
}

}  // namespace

wxString StateHome() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (IsAbsolute(state)) {
        return WithoutTrailingSlashes(wxString::FromUTF8(state));
    }
    const wxString home = HomeFolder();
    if (home.empty()) {
        return wxString();
    }
    return Join(WithoutTrailingSlashes(home), ".local/state");
}

wxString ExecutablePath() {
    std::vector<char> buffer(4096);
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    // readlink cuts a long path without an error, so a full buffer counts as failure.
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) {
        return wxString();
    }
    return wxString::FromUTF8(buffer.data(), static_cast<std::size_t>(length));
}

// Drops folder and extension: /opt/tool.bin gives tool.
wxString ExecutableName() {
    const wxString path = ExecutablePath();
    return path.empty() ? wxString() : wxFileName(path, wxPATH_UNIX).GetName();
}
