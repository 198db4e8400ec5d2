/*
 * Turns an environment variable into a rate in bytes per second: the lookup parses the text and
 * falls back to the caller's default when the variable is unset, empty or unreadable.
 */
#include "download/bandwidth_limit.h"

#include <charconv>
#include <cstdlib>

#include <wx/string.h>

#include "kiln/log/logger.h"

std::optional<uint64_t> ParseBandwidth(std::string_view text) {
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data()) {
        return std::nullopt;
    }
    const std::string_view unit = text.substr(static_cast<size_t>(end - text.data()));
    unsigned shift = 0;
    if (unit == "k" || unit == "K") {
        shift = 10;
    } else if (unit == "m" || unit == "M") {
        shift = 20;
    } else if (!unit.empty()) {
        return std::nullopt;
    }
    // The bound is shifted instead of the value, so the test itself cannot overflow: with "k" the
    // largest number accepted is 2^52, which gives exactly 2^62.
    if (value > (uint64_t(1) << 62) >> shift) {
        return std::nullopt;
    }
    return value << shift;
}

uint64_t BandwidthLimit(uint64_t publisherDefault) {
    const char* text = std::getenv(kBandwidthVariable);
    if (text == nullptr || *text == '\0') {
        return publisherDefault;
    }
    if (const std::optional<uint64_t> limit = ParseBandwidth(text)) {
        return *limit;
    }
    Logger::WarnLog(wxString(kBandwidthVariable) +
                    " is not a number of bytes per second : " + wxString::FromUTF8(text));
    return publisherDefault;
}
