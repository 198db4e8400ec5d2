/*
 * Answers questions about a loaded configuration: which control has an id, where a file's mirrors
 * are, and which action targets apply to this system. The public target queries differ only in the
 * type they pass to TargetsOfType, which filters by type and system before it builds a path.
 * Nothing here changes the configuration.
 */
#include "config/game_config.h"

#include <algorithm>

#include "config/url_file_name.h"
#include "kiln/log/logger.h"
#include "platform/confined_path.h"
#include "platform/system_name.h"

const wxString GameConfig::uncompressType = "uncompress";
const wxString GameConfig::executeType = "execute";

// The pointer leads into controls, so it is good only until that vector changes.
const CtrlEntry* Window::FindCtrl(const wxString& wanted) const {
    for (const CtrlEntry& control : controls) {
        if (control.id.IsSameAs(wanted, false)) {
            return &control;
        }
    }
    return nullptr;
}

std::vector<wxString> TransferInfo::MirrorsOf(const wxString& url) const {
    std::vector<wxString> mirrors;
    // A url that yields no file name has no mirrors, whatever bases are configured.
    const std::optional<wxString> name = FileNameOfUrl(url);
    if (!name) {
        return mirrors;
    }
    for (const wxString& base : mirrorBases) {
        // Bases "m/a" and "m/a/" both give "m/a/x.bin" for the file x.bin.
        mirrors.push_back(base.EndsWith("/") ? base + *name : base + "/" + *name);
    }
    return mirrors;
}

// The window exists from the start, so GetWindow can dereference it before loading. Copies of a
// GameConfig share the one Window.
GameConfig::GameConfig() : window(std::make_shared<Window>()) {}

std::vector<wxString> GameConfig::UncompressTargets(const wxString& folder) const {
    return TargetsOfType(uncompressType, folder);
}

std::vector<wxString> GameConfig::ExecuteTargets(const wxString& folder) const {
    return TargetsOfType(executeType, folder);
}

bool GameConfig::IsForThisSystem(const ActionEntry& action) {
    return action.os.empty() || action.os.IsSameAs(SystemName(), false);
}

bool GameConfig::HasOtherSystemsPrograms() const {
    return std::any_of(actions.begin(), actions.end(), [](const ActionEntry& action) {
        return action.type.IsSameAs(executeType, false) && !IsForThisSystem(action);
    });
}

std::vector<wxString> GameConfig::TargetsOfType(const wxString& type,
                                                const wxString& folder) const {
    std::vector<wxString> targets;
    for (const ActionEntry& action : actions) {
        // Dropped without a log entry, as this is ordinary filtering; only a refused target below
        // is logged.
        if (!action.type.IsSameAs(type, false) || !IsForThisSystem(action)) {
            continue;
        }
        std::optional<wxString> path = JoinConfined(folder, action.target);
        // A target that resolves to the folder itself names no file either.
        if (!path || IsInsideFolder(*path, folder)) {
            Logger::ErrorLog("Skipped " + type +
                             " target outside the download folder : " + action.target);
            continue;
        }
        targets.push_back(*path);
    }
    return targets;
}
