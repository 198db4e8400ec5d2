// Shortcut files that start a program with fixed arguments: desktop entries
// on Linux, shell links on Windows.
#pragma once

#include <vector>

#include <wx/string.h>

// ".desktop" or ".lnk".
const char* ShortcutExtension();

struct ShortcutFolder {
    wxString folder;
    // Folders whose entries a shortcut in folder would hide (the system's
    // applications folders hide nothing of ours, but ours would hide theirs).
    std::vector<wxString> shadowed;
};

// The folders a shortcut goes to: the user's desktop, and on Linux the
// applications folder too (desktops without desktop icons list those).
// Missing folders are left out, except the applications folder, which may
// not exist yet.
std::vector<ShortcutFolder> ShortcutFolders();

// Writes the shortcut named name (its title) at path, replacing any file
// there, that starts program with arguments and carries instanceKey (the
// installation's, so that only our own shortcuts are ever replaced). False
// with *errorCode (errno or the system's result code) when it cannot be
// written. GUI thread.
bool WriteShortcutFile(const wxString& path, const wxString& name, const wxString& program,
                       const std::vector<wxString>& arguments, const wxString& instanceKey,
                       int* errorCode);

// The instance key a shortcut file carries; empty when it carries none or
// cannot be read. GUI thread.
wxString ShortcutInstance(const wxString& path);

// True when nothing at all (not even a dangling link) is at path.
bool IsFreePath(const wxString& path);
