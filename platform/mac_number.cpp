/*
 * Picks the first address with a nonzero tail, passing over all-zero ones such as loopback's.
 */
#include "platform/mac_number.h"

uint32_t MacNumberOf(const std::vector<HardwareAddress>& addresses) {
    for (const HardwareAddress& a : addresses) {
        if (a[2] != 0 || a[3] != 0 || a[4] != 0 || a[5] != 0) {
            // 00:11:22:33:44:55 gives 0x22334455.
            return (uint32_t{a[2]} << 24) | (uint32_t{a[3]} << 16) | (uint32_t{a[4]} << 8) |
                   uint32_t{a[5]};
        }
    }
    return 0;
}
