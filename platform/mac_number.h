// A 32-bit number from the machine's first network adapter address.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

using HardwareAddress = std::array<unsigned char, 6>;

// The first address whose bytes 2 to 5 are not all zero gives
// (b2 << 24) | (b3 << 16) | (b4 << 8) | b5; none gives 0.
uint32_t MacNumberOf(const std::vector<HardwareAddress>& addresses);

// MacNumberOf the machine's adapter addresses in list order (getifaddrs'
// AF_PACKET entries; GetAdaptersInfo on Windows); 1 when the list cannot be
// read. Any thread; never throws.
uint32_t GetMacNumber();
