// Which file a path names, whatever name reaches it (a hard link, or another
// spelling where the file system ignores case): one file, one identity.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct FileIdentity {
    uint64_t volume = 0;
    uint64_t file = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of what the UTF-8 path names: the file a link leads to when
// follow, else the link itself. Nothing when nothing is there. Any thread;
// never throws.
std::optional<FileIdentity> IdentifyFile(const std::string& path, bool follow);
