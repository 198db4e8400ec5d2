#include "platform/drive_identify.h"

// Linux reads its disks' identity from sysfs without rights of any kind.
bool IdentifyWithAdminRights(const IdentifyAnswer&, const IdentifyTrace&) {
    return false;
}

bool IdentifyThroughScsiPorts(const IdentifyAnswer&, const IdentifyTrace&) {
    return false;
}

bool IdentifyUsingSmart(const IdentifyAnswer&, const IdentifyTrace&) {
    return false;
}
