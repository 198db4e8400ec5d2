/*
 * Describes the volume behind root by combining statvfs for the id, the mount table for the file
 * system type and the udev record of its block device for the label. Only a statvfs failure or an
 * exception gives nothing; a missing type or label just stays empty.
 */
#include "platform/volume_identity.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <sstream>

#include "platform/disk_identity.h"

namespace {

std::string RootFileSystemType(const std::string& mountTable) {
    std::ifstream in(mountTable);
    std::string line;
    std::string type;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string device, mountPoint, fsType;
        // A line with fewer than three fields fails the extraction and is skipped. An unreadable
        // table yields no lines and so an empty type.
        if (fields >> device >> mountPoint >> fsType && mountPoint == "/") {
            type = fsType;  // the last mount on "/" is the one in effect
        }
    }
    return type;
}

}  // namespace

std::optional<VolumeIdentity> ReadRootVolume(const std::string& root, const std::string& mountTable,
                                             const std::string& udevRoot) {
    try {
        struct statvfs info {};
        if (statvfs(root.c_str(), &info) != 0) {
            return std::nullopt;
        }
        VolumeIdentity volume;
        // Keeps the low 32 bits: 0x1122334455667788 becomes 0x55667788.
        volume.volumeId = static_cast<uint32_t>(info.f_fsid & 0xFFFFFFFFu);
        volume.fsType = RootFileSystemType(mountTable);
        struct stat status {};
        if (stat(root.c_str(), &status) == 0) {
            // Records are named by device number: major 8, minor 1 gives "/run/udev/data/b8:1"
            // under udevRoot.
            const std::string record = udevRoot + "/run/udev/data/b" +
                                       std::to_string(major(status.st_dev)) + ":" +
                                       std::to_string(minor(status.st_dev));
            // The encoded label is preferred, and the plain property serves only when decoding
            // gives nothing.
            volume.label = DecodeUdevText(ReadUdevProperty(record, "ID_FS_LABEL_ENC"));
            if (volume.label.empty()) {
                volume.label = ReadUdevProperty(record, "ID_FS_LABEL");
            }
        }
        return volume;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}
