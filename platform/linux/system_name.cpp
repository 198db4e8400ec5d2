#include "platform/system_name.h"

const char* SystemName() {
    return "linux";
}
