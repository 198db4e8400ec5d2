/*
 * Checks how a limit written as text becomes bytes per second, and which limit wins. A table
 * drives ParseBandwidth directly; then BandwidthLimit is asked with the environment variable set
 * and unset. The variable belongs to the whole process, so the second test clears it before it
 * starts and again at its end.
 */
#include "download/bandwidth_limit.h"

#include <cstdlib>
#include <optional>

#include <gtest/gtest.h>

namespace {

TEST(BandwidthLimitTest, TheVariableReadsAsBytesPerSecondWithAUnit) {
    const struct {
        const char* text;
        std::optional<uint64_t> limit;
    } rows[] = {
        {"2000000", 2000000},
        {"0", 0},
        {"500k", 500 << 10},
        {"500K", 500 << 10},
        {"3M", 3 << 20},
        {"2m", 2 << 20},
        {"", std::nullopt},
        {"k", std::nullopt},
        {"-1", std::nullopt},
        {"1.5M", std::nullopt},
        {"10 M", std::nullopt},
        {"2G", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"4398046511104M", uint64_t(1) << 62},  // 2^42 MiB: the largest
        {"4398046511105M", std::nullopt},
    };
    // The two largest rows mark the edge: 2^42 MiB is exactly 2^62 and accepted, one MiB more is
    // refused.
    for (const auto& row : rows) {
        EXPECT_EQ(ParseBandwidth(row.text), row.limit) << '"' << row.text << '"';
    }
}

TEST(BandwidthLimitTest, ThePlayersLimitReplacesThePublishersDefault) {
    ::unsetenv(kBandwidthVariable);
    EXPECT_EQ(BandwidthLimit(1000), 1000u);
    ::setenv(kBandwidthVariable, "2k", 1);
    EXPECT_EQ(BandwidthLimit(1000), 2048u);
    ::setenv(kBandwidthVariable, "0", 1);
    EXPECT_EQ(BandwidthLimit(1000), 0u);  // the player lifts it
    ::setenv(kBandwidthVariable, "lots", 1);
    // A text that cannot be read counts as no limit at all, so the default stands; 0 above is
    // readable and replaces it.
    EXPECT_EQ(BandwidthLimit(1000), 1000u);
    ::unsetenv(kBandwidthVariable);
}

}  // namespace
