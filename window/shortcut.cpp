#include "window/shortcut.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include <wx/filefn.h>
#include <wx/filename.h>

#include "kiln/log/logger.h"
#include "platform/desktop_entry.h"
#include "platform/user_folders.h"

namespace {

constexpr const char* kLastResortName = "Tidewell";
constexpr const char* kExtension = ".desktop";

bool UsableFileName(const wxString& name) {
    return !name.empty() && name != "." && name != ".." && !name.Contains("/") &&
           !name.Contains(wxUniChar(0));
}

wxString ChooseName(const wxString& name, const wxString& fallbackName) {
    for (const wxString& candidate : {name, fallbackName}) {
        wxString trimmed = candidate;
        trimmed.Trim(true).Trim(false);
        if (UsableFileName(trimmed)) {
            return trimmed;
        }
    }
    return kLastResortName;
}

// Entry files of a name: "name.desktop", then "name-2.desktop" and so on, for
// when the plain one is taken by a file that is not ours.
constexpr int kMaxCandidates = 100;

wxString CandidateFile(const wxString& folder, const wxString& name, int index) {
    wxString stem = name;
    stem.EndsWith(kExtension, &stem);
    return folder + "/" + stem + (index == 1 ? wxString() : wxString::Format("-%d", index)) +
           kExtension;
}

bool Missing(const wxString& path) {
    struct stat info {};
    return lstat(path.utf8_string().c_str(), &info) != 0 && errno == ENOENT;
}

bool IsOurs(const wxString& path, const wxString& instanceKey) {
    return !instanceKey.empty() && DesktopEntryInstance(path) == instanceKey;
}

struct TargetFolder {
    wxString folder;
    // Folders whose entries an entry in folder would hide (the system's
    // applications folders hide nothing of ours, but ours would hide theirs).
    std::vector<wxString> shadowed;
};

// The first candidate that is ours or free, and hides no other entry; nothing
// else is ever replaced.
std::optional<wxString> EntryPathIn(const TargetFolder& target, const wxString& name,
                                    const wxString& instanceKey) {
    for (int index = 1; index <= kMaxCandidates; ++index) {
        const wxString path = CandidateFile(target.folder, name, index);
        const bool hides = std::any_of(
            target.shadowed.begin(), target.shadowed.end(),
            [&](const wxString& folder) { return !Missing(CandidateFile(folder, name, index)); });
        if (!hides && (Missing(path) || IsOurs(path, instanceKey))) {
            return path;
        }
    }
    return std::nullopt;
}

std::optional<wxString> RunningExecutable(int* errorCode) {
    char buffer[4096];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) {
        *errorCode = errno;
        return std::nullopt;
    }
    return wxString::FromUTF8(buffer, static_cast<size_t>(length));
}

std::vector<TargetFolder> TargetFolders() {
    std::vector<TargetFolder> folders;
    if (const auto desktop = UserDesktopFolder()) {
        folders.push_back({*desktop, {}});
    }
    const wxString applications = UserApplicationsFolder();
    if (!applications.empty()) {
        folders.push_back({applications, SystemApplicationsFolders()});
    }
    return folders;
}

}  // namespace

// The log texts name the steps of making a shortcut: "create instance" is
// finding the program and a folder for the entry, "query interface" is
// preparing the folder, "make shortcut" is writing the entry file.
bool CreateShortcut(const wxString& instanceKey, const wxString& name,
                    const std::vector<wxString>& arguments, const wxString& fallbackName) {
    int code = ENOENT;
    const std::optional<wxString> program = RunningExecutable(&code);
    const std::vector<TargetFolder> folders = TargetFolders();
    if (!program || folders.empty()) {
        Logger::ErrorLog(
            wxString::Format("Fail to create instance for making shortcut : %d", code));
        return false;
    }
    const wxString entryName = ChooseName(name, fallbackName);
    const wxString text = DesktopEntryText(entryName, *program, arguments, instanceKey);
    bool written = false;
    for (const TargetFolder& target : folders) {
        const wxString& folder = target.folder;
        if (!wxFileName::DirExists(folder) &&
            !wxFileName::Mkdir(folder, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL)) {
            Logger::ErrorLog(
                wxString::Format("Fail to query interface for making shortcut : %d", errno));
            continue;
        }
        const std::optional<wxString> path = EntryPathIn(target, entryName, instanceKey);
        if (!path) {
            Logger::ErrorLog(wxString::Format("Fail to make shortcut : %d", EEXIST));
            continue;
        }
        if (!WriteDesktopEntry(*path, text, &code)) {
            Logger::ErrorLog(wxString::Format("Fail to make shortcut : %d", code));
            continue;
        }
        written = true;
    }
    return written;
}

bool RemoveShortcut(const wxString& instanceKey, const wxString& name,
                    const wxString& fallbackName) {
    const wxString entryName = ChooseName(name, fallbackName);
    bool removed = true;
    for (const TargetFolder& target : TargetFolders()) {
        for (int index = 1; index <= kMaxCandidates; ++index) {
            const wxString path = CandidateFile(target.folder, entryName, index);
            if (IsOurs(path, instanceKey) && !wxRemoveFile(path)) {
                Logger::WarnLog("Fail to remove shortcut " + path);
                removed = false;
            }
        }
    }
    return removed;
}
