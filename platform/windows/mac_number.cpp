/*
 * Gathers the hardware addresses of the network adapters Windows lists and leaves the number to
 * MacNumberOf. When the query fails, also because the list does not fit the buffer, the result is
 * 1.
 */
#include "platform/mac_number.h"

#include <winsock2.h>

#include <iphlpapi.h>

#include <cstring>

uint32_t GetMacNumber() {
    std::vector<unsigned char> buffer(10368);
    ULONG size = static_cast<ULONG>(buffer.size());
    auto* first = reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data());
    if (GetAdaptersInfo(first, &size) != ERROR_SUCCESS) {
        return 1;
    }
    std::vector<HardwareAddress> addresses;
    for (const IP_ADAPTER_INFO* adapter = first; adapter != nullptr; adapter = adapter->Next) {
        // Addresses shorter than six bytes never reach MacNumberOf.
        if (adapter->AddressLength < 6) {
            continue;
        }
        HardwareAddress address{};
        std::memcpy(address.data(), adapter->Address, address.size());
        addresses.push_back(address);
    }
    return MacNumberOf(addresses);
}
