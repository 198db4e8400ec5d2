/*
 * Identifies the machine's first readable volume by label, file system, serial number and drive
 * letter; the arguments are not used.
 */
#include "platform/volume_identity.h"

#include <windows.h>

#include <cstring>

// The first root of GetLogicalDriveStringsA whose volume answers.
std::optional<VolumeIdentity> ReadRootVolume(const std::string&, const std::string&,
                                             const std::string&) {
    char roots[260] = {};
    const DWORD length = GetLogicalDriveStringsA(sizeof roots - 1, roots);
    // A length beyond the buffer is the size needed, not a result.
    if (length == 0 || length >= sizeof roots) {
        return std::nullopt;
    }
    // The roots are zero-terminated strings in a row, ended by an empty one.
    for (const char* root = roots; *root != '\0'; root += std::strlen(root) + 1) {
        char label[MAX_PATH + 1] = {};
        char fsName[MAX_PATH + 1] = {};
        DWORD serial = 0;
        if (GetVolumeInformationA(root, label, sizeof label, &serial, nullptr, nullptr, fsName,
                                  sizeof fsName)) {
            return VolumeIdentity{label, fsName, serial, root[0]};
        }
    }
    return std::nullopt;
}
