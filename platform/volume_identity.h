// The root file system's identity, the fall-back when no disk answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct VolumeIdentity {
    std::string label;      // file-system label from the udev database; may be empty
    std::string fsType;     // type of the last mount on "/" in the mount table
    uint32_t volumeId = 0;  // low 32 bits of statvfs f_fsid of the root folder
    char letter = '/';      // the drive letter on Windows; "/" for the root folder
};

// Reads the volume mounted at root: statvfs(root) for the id, the mount table
// mountTable (normally /proc/self/mounts) for the type, and the udev record of
// root's device (udevRoot + "/run/udev/data/b<major>:<minor>") for the label.
// On Windows: the first drive root whose volume information answers (the
// arguments are not used). Nothing when root cannot be queried. Any thread;
// never throws.
std::optional<VolumeIdentity> ReadRootVolume(const std::string& root = "/",
                                             const std::string& mountTable = "/proc/self/mounts",
                                             const std::string& udevRoot = "/");
