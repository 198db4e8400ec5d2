/*
 * Swaps a set of files into a folder by renames, keeping a list of the renames done so that they
 * can be undone. Files to be replaced or removed are parked in a subfolder of staging, where the
 * undo finds them again.
 */
#include "tools/pack/staged_set.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

struct Move {
    std::string from;
    std::string to;
};

bool Exists(const std::string& path) {
    struct stat info {};
    // lstat does not follow links, so a dangling symbolic link counts as existing and is moved
    // aside too.
    return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

void PublishStaged(const std::string& staging, const std::string& publish,
                   const std::vector<std::string>& names, const std::vector<std::string>& removed) {
    const std::string aside = staging + "/.replaced";
    if (::mkdir(aside.c_str(), 0700) != 0 && errno != EEXIST) {
        throw std::runtime_error("cannot write into " + staging + ": " + std::strerror(errno));
    }
    std::vector<Move> done;
    const auto move = [&](const std::string& from, const std::string& to) {
        if (std::rename(from.c_str(), to.c_str()) == 0) {
            done.push_back({from, to});
            return;
        }
        // Saved first, as the renames of the undo may change errno.
        const std::string why = std::strerror(errno);
        // Newest first: a new file must leave its published name before the old one can return to
        // it.
        for (auto it = done.rbegin(); it != done.rend(); ++it) {
            std::rename(it->to.c_str(), it->from.c_str());
        }
        throw std::runtime_error("cannot move " + from + " to " + to + ": " + why +
                                 " (the published files are as they were)");
    };
    for (const std::string& name : removed) {
        if (Exists(publish + "/" + name)) {
            move(publish + "/" + name, aside + "/" + name);
        }
    }
    for (const std::string& name : names) {
        if (Exists(publish + "/" + name)) {
            move(publish + "/" + name, aside + "/" + name);
        }
        move(staging + "/" + name, publish + "/" + name);
    }
}
