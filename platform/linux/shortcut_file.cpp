/*
 * Maps the shortcut interface onto desktop entries: the folders come from the user folder
 * functions, and the entry text, writing and reading from the desktop entry functions.
 */
#include "platform/shortcut_file.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/desktop_entry.h"
#include "platform/user_folders.h"

const char* ShortcutExtension() {
    return ".desktop";
}

std::vector<ShortcutFolder> ShortcutFolders() {
    std::vector<ShortcutFolder> folders;
    if (const auto desktop = UserDesktopFolder()) {
        folders.push_back({*desktop, {}});
    }
    const wxString applications = UserApplicationsFolder();
    if (!applications.empty()) {
        // Only this folder carries a shadow list, because a user entry here can hide a system
        // entry of the same file name.
        folders.push_back({applications, SystemApplicationsFolders()});
    }
    return folders;
}

bool WriteShortcutFile(const wxString& path, const wxString& name, const wxString& program,
                       const std::vector<wxString>& arguments, const wxString& instanceKey,
                       int* errorCode) {
    return WriteDesktopEntry(path, DesktopEntryText(name, program, arguments, instanceKey),
                             errorCode);
}

wxString ShortcutInstance(const wxString& path) {
    return DesktopEntryInstance(path);
}

bool IsFreePath(const wxString& path) {
    struct stat info {};
    // lstat doesn't follow links, so a dangling link counts as occupied. Other errors, such as a
    // folder that may not be searched, also give false.
    return lstat(path.utf8_string().c_str(), &info) != 0 && errno == ENOENT;
}
