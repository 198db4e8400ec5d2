// The player's own bandwidth limit.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The environment variable that holds it.
inline constexpr const char* kBandwidthVariable = "TIDEWELL_BANDWIDTH_LIMIT";

// Bytes per second from "N", "Nk" or "NM" (KiB and MiB per second, either
// case); 0 is no limit. Nothing for any other text, or a value past 2^62.
std::optional<uint64_t> ParseBandwidth(std::string_view text);

// The player's limit when kBandwidthVariable holds one, else publisherDefault
// (an unreadable value is logged and ignored).
uint64_t BandwidthLimit(uint64_t publisherDefault);
