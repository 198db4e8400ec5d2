/*
 * Works out what must change to turn one installed version into another; it looks at file metadata
 * but changes nothing on disk. IntactByRecord or IntactByStates gives one flag per target member,
 * and PlanUpdate turns these flags into the fetch list and its byte totals. PlanRemovals compares
 * the two manifests alone, so it can also be used without a fetch plan.
 */
#include "install/update_plan.h"

#include <sys/stat.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "install/installed_path.h"
#include "platform/utf8_files.h"

namespace {

// Nothing when the path is refused or lstat fails. A link is described itself, not followed, so it
// does not pass for a regular file.
std::optional<struct stat> StatOf(const std::string& folder, const std::string& relative) {
    const std::optional<std::string> path = InstalledPath(folder, relative);
    struct stat info {};
    if (!path || utf8::lstat(path->c_str(), &info) != 0) {
        return std::nullopt;
    }
    return info;
}

// Puts a folder's contents before the folder: "a/b/c" with two slashes comes before "a/z" with
// one. Equal depths fall back to descending names, which makes the order the same on every run.
bool Deeper(const std::string& a, const std::string& b) {
    const auto depth = [](const std::string& path) {
        return std::count(path.begin(), path.end(), '/');
    };
    return depth(a) != depth(b) ? depth(a) > depth(b) : a > b;
}

}  // namespace

std::vector<bool> IntactByRecord(const std::string& folder, const GameManifest& installed,
                                 const GameManifest& target) {
    // The keys are views into installed's own strings, so they stay valid only while installed is
    // unchanged.
    std::unordered_map<std::string_view, const ManifestMember*> byPath;
    for (const ManifestMember& member : installed.members) {
        byPath.emplace(member.path, &member);
    }
    std::vector<bool> intact;
    intact.reserve(target.members.size());
    for (const ManifestMember& member : target.members) {
        const auto found = byPath.find(member.path);
        bool same = found != byPath.end() && found->second->sha256 == member.sha256 &&
                    found->second->size == member.size;
        // The disk is asked only about members whose hash and size agree in both manifests; the
        // others are fetched anyway.
        if (same) {
            const std::optional<struct stat> info = StatOf(folder, member.path);
            same = info && S_ISREG(info->st_mode) &&
                   static_cast<uint64_t>(info->st_size) == member.size;
        }
        intact.push_back(same);
    }
    return intact;
}

// Flags keep the order of states, which must therefore be the order of the target's members. Any
// state but Intact means a fetch.
std::vector<bool> IntactByStates(const std::vector<FileState>& states) {
    std::vector<bool> intact;
    intact.reserve(states.size());
    for (const FileState state : states) {
        intact.push_back(state == FileState::Intact);
    }
    return intact;
}

UpdatePlan PlanUpdate(const GameManifest& target, const GameManifest* installed,
                      const std::vector<bool>& intact) {
    UpdatePlan plan;
    for (size_t i = 0; i < target.members.size(); ++i) {
        const ManifestMember& member = target.members[i];
        // A member without a flag counts as not intact: three members with flags {true, false}
        // fetch 1 and 2, and an empty vector fetches everything.
        if (i >= intact.size() || !intact[i]) {
            plan.fetch.push_back(i);
            plan.fetchBytes += member.compressedSize;
            plan.newBytes += member.size;
        }
    }
    // Only the order of fetching changes; the entries remain member indexes. Members 0 and 1 at
    // offsets 500 and 100 give {1, 0}.
    std::sort(plan.fetch.begin(), plan.fetch.end(), [&](size_t a, size_t b) {
        return target.members[a].offset < target.members[b].offset;
    });
    if (installed != nullptr) {
        PlanRemovals(target, *installed, plan);
    }
    return plan;
}

// Appends to the two lists without clearing them, so plan should come with both empty.
void PlanRemovals(const GameManifest& target, const GameManifest& installed, UpdatePlan& plan) {
    // A path may change from file to folder or back: each kind is kept only as itself.
    std::unordered_set<std::string_view> files;
    std::unordered_set<std::string_view> folders;
    for (const ManifestMember& member : target.members) {
        files.insert(member.path);
    }
    for (const ManifestFolder& entry : target.folders) {
        folders.insert(entry.path);
    }
    for (const ManifestMember& member : installed.members) {
        if (!files.count(member.path)) {
            plan.remove.push_back(member.path);
        }
    }
    for (const ManifestFolder& entry : installed.folders) {
        if (!folders.count(entry.path)) {
            plan.removeFolders.push_back(entry.path);
        }
    }
    std::sort(plan.remove.begin(), plan.remove.end(), Deeper);
    // A parent ahead of its child would not be empty yet when its turn came, and would be left
    // behind.
    std::sort(plan.removeFolders.begin(), plan.removeFolders.end(), Deeper);
}
