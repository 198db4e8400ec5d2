/*
 * Walks the getifaddrs list, collects the link-layer addresses in list order and leaves the choice
 * between them to MacNumberOf. A failed read gives 1, which differs from the 0 MacNumberOf returns
 * when no address qualifies.
 */
#include "platform/mac_number.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>

namespace {

struct IfAddrsDeleter {
    void operator()(ifaddrs* list) const { freeifaddrs(list); }
};

}  // namespace

uint32_t GetMacNumber() {
    ifaddrs* raw = nullptr;
    if (getifaddrs(&raw) != 0) {
        return 1;
    }
    std::unique_ptr<ifaddrs, IfAddrsDeleter> list(raw);
    std::vector<HardwareAddress> addresses;
    for (const ifaddrs* entry = list.get(); entry != nullptr; entry = entry->ifa_next) {
        // ifa_addr can be null for an interface without an address, so it is tested before the
        // family is read.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_PACKET) {
            continue;
        }
        const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        // The copy below takes six bytes, so a shorter address would not fill them.
        if (link->sll_halen < 6) {
            continue;
        }
        HardwareAddress address{};
        std::memcpy(address.data(), link->sll_addr, address.size());
        addresses.push_back(address);
    }
    return MacNumberOf(addresses);
}
