/*
 * Finds the user's home, desktop and applications folders and the system's applications folders
 * from the XDG variables, with fixed defaults behind them. The home folder is the base for the
 * defaults, so the desktop lookup gives nothing without it. Values that don't start with "/" are
 * ignored rather than resolved against the working folder.
 */
#include "platform/user_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include <wx/arrstr.h>
#include <wx/filename.h>
#include <wx/textfile.h>

namespace {

// An unset variable and an empty one look the same to callers.
wxString Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? wxString::FromUTF8(value) : wxString();
}

// Gives two spellings of a folder, such as one with ".." or a trailing slash, a common form for
// comparison. Symbolic links are not resolved.
wxString Normalised(const wxString& path) {
    wxFileName name = wxFileName::DirName(path);
    name.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE | wxPATH_NORM_TILDE);
    wxString result = name.GetPath();
    return result.empty() ? wxString("/") : result;
}

wxString ConfigFolder(const wxString& home) {
    const wxString configured = Environment("XDG_CONFIG_HOME");
    if (configured.StartsWith("/")) {
        return configured;
    }
    return home + "/.config";
}

// The value of XDG_DESKTOP_DIR: "$HOME/..." or an absolute path, in quotes.
std::optional<wxString> DesktopFromUserDirs(const wxString& home) {
    const wxString file = ConfigFolder(home) + "/user-dirs.dirs";
    if (!wxFileName::FileExists(file)) {
        return std::nullopt;
    }
    wxTextFile text;
    if (!text.Open(file, wxConvUTF8)) {
        return std::nullopt;
    }
    std::optional<wxString> found;
    for (size_t i = 0; i < text.GetLineCount(); ++i) {
        wxString line = text.GetLine(i);
        line.Trim(false);
        wxString value;
        if (!line.StartsWith("XDG_DESKTOP_DIR=", &value)) {
            continue;
        }
        value.Trim(true);
        // The length test rejects a lone quote, which would pass as both the opening and the
        // closing one.
        if (value.length() < 2 || !value.StartsWith("\"") || !value.EndsWith("\"")) {
            continue;
        }
        value = value.Mid(1, value.length() - 2);
        wxString rest;
        // What follows $HOME must be empty or start with "/", so "$HOMEX/a" is not taken for the
        // home folder. With home /home/u, "$HOME/Desktop" gives /home/u/Desktop.
        if (value.StartsWith("$HOME", &rest) && (rest.empty() || rest.StartsWith("/"))) {
            // The loop goes on after a match, so the last valid assignment wins, as it would in a
            // shell.
            found = home + rest;
        } else if (value.StartsWith("/")) {
            found = value;
        }
    }
    return found;
}

}  // namespace

wxString UserHomeFolder() {
    wxString home = Environment("HOME");
    if (!home.empty()) {
        return home;
    }
    // Without HOME, the password database entry of the real user id decides.
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) {
        return wxString::FromUTF8(entry->pw_dir);
    }
    return wxString();
}

std::optional<wxString> UserDesktopFolder() {
    const wxString home = UserHomeFolder();
    if (home.empty()) {
        return std::nullopt;
    }
    const wxString desktop = DesktopFromUserDirs(home).value_or(home + "/Desktop");
    // A desktop set to the home folder itself counts as no desktop, so shortcuts are not put
    // straight into home.
    if (!wxFileName::DirExists(desktop) || Normalised(desktop) == Normalised(home)) {
        return std::nullopt;
    }
    return Normalised(desktop);
}

wxString UserApplicationsFolder() {
    const wxString data = Environment("XDG_DATA_HOME");
    if (data.StartsWith("/")) {
        return data + "/applications";
    }
    const wxString home = UserHomeFolder();
    return home.empty() ? wxString() : home + "/.local/share/applications";
}

std::vector<wxString> SystemApplicationsFolders() {
    wxString list = Environment("XDG_DATA_DIRS");
    if (list.empty()) {
        list = "/usr/local/share/:/usr/share/";
    }
    std::vector<wxString> folders;
    // The '\0' turns off wxSplit's escape character, so a backslash in a folder name stays as it
    // is.
    for (wxString folder : wxSplit(list, ':', '\0')) {
        if (folder.StartsWith("/")) {
            // EndsWith stores the text before the suffix only on a match, so "/usr/share/" and
            // "/usr/share" both become "/usr/share/applications".
            folder.EndsWith("/", &folder);
            folders.push_back(folder + "/applications");
        }
    }
    return folders;
}
