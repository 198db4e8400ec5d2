#include "session/shortcut.h"

#include <algorithm>
#include <cerrno>
#include <optional>

#include <wx/filefn.h>
#include <wx/filename.h>

#include "kiln/log/logger.h"
#include "platform/confined_path.h"
#include "platform/data_folder.h"
#include "platform/shortcut_file.h"

namespace {

constexpr const char* kLastResortName = "Tidewell";

wxString ChooseName(const wxString& name, const wxString& fallbackName) {
    for (const wxString& candidate : {name, fallbackName}) {
        wxString trimmed = candidate;
        trimmed.Trim(true).Trim(false);
        if (IsPlainFileName(trimmed)) {
            return trimmed;
        }
    }
    return kLastResortName;
}

// Entry files of a name: "name.desktop", then "name-2.desktop" and so on
// (".lnk" on Windows), for when the plain one is taken by a file that is not
// ours.
constexpr int kMaxCandidates = 100;

wxString CandidateFile(const wxString& folder, const wxString& name, int index) {
    const char* extension = ShortcutExtension();
    wxString stem = name;
    stem.EndsWith(extension, &stem);
    return wxFileName(folder,
                      stem + (index == 1 ? wxString() : wxString::Format("-%d", index)) + extension)
        .GetFullPath();
}

bool IsOurs(const wxString& path, const wxString& instanceKey) {
    return !instanceKey.empty() && ShortcutInstance(path) == instanceKey;
}

// The first candidate that is ours or free, and hides no other entry; nothing
// else is ever replaced.
std::optional<wxString> EntryPathIn(const ShortcutFolder& target, const wxString& name,
                                    const wxString& instanceKey) {
    for (int index = 1; index <= kMaxCandidates; ++index) {
        const wxString path = CandidateFile(target.folder, name, index);
        const bool hides = std::any_of(target.shadowed.begin(), target.shadowed.end(),
                                       [&](const wxString& folder) {
                                           return !IsFreePath(CandidateFile(folder, name, index));
                                       });
        if (!hides && (IsFreePath(path) || IsOurs(path, instanceKey))) {
            return path;
        }
    }
    return std::nullopt;
}

}  // namespace

// The log texts name the steps of making a shortcut: "create instance" is
// finding the program and a folder for the entry, "query interface" is
// preparing the folder, "make shortcut" is writing the entry file.
bool CreateShortcut(const wxString& instanceKey, const wxString& name,
                    const std::vector<wxString>& arguments, const wxString& fallbackName) {
    int code = ENOENT;
    const wxString program = ExecutablePath();
    const std::vector<ShortcutFolder> folders = ShortcutFolders();
    if (program.empty() || folders.empty()) {
        Logger::ErrorLog(
            wxString::Format("Fail to create instance for making shortcut : %d", code));
        return false;
    }
    const wxString entryName = ChooseName(name, fallbackName);
    bool written = false;
    for (const ShortcutFolder& target : folders) {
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
        if (!WriteShortcutFile(*path, entryName, program, arguments, instanceKey, &code)) {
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
    for (const ShortcutFolder& target : ShortcutFolders()) {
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
