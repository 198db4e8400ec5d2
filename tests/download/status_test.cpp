/*
 * Checks the percentage and remaining time that a Status derives from its byte counts and speed,
 * one table row at a time, and then tests the TimeChecker interval gate against the real clock.
 */
#include <chrono>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include "download/status.h"
#include "download/time_checker.h"

namespace {

struct Row {
    uint64_t total;
    uint64_t done;
    uint64_t speed;
    int percent;
    uint64_t remaining;
};

class StatusDerived : public testing::TestWithParam<Row> {};

TEST_P(StatusDerived, PercentAndRemainingTime) {
    const Row row = GetParam();
    Status status;
    status.totalBytes = row.total;
    status.doneBytes = row.done;
    status.speed = row.speed;
    EXPECT_EQ(status.Percent(), row.percent);
    EXPECT_EQ(status.RemainingMilliseconds(), row.remaining);
}

constexpr uint64_t kFiveGiB = 5ull << 30;

// The fourth row pins the rounding: 999 of 1000 bytes is 99.9 percent and must read 99, and the
// one byte left at 1000 bytes per second takes 1 ms. A zero total or a zero speed must give 0, not
// a division by zero.
INSTANTIATE_TEST_SUITE_P(
    Rows, StatusDerived,
    testing::Values(Row{0, 0, 100, 0, 0}, Row{1000, 0, 0, 0, 0}, Row{1000, 400, 200, 40, 3000},
                    Row{1000, 999, 1000, 99, 1}, Row{1000, 1000, 10, 100, 0},
                    Row{kFiveGiB, kFiveGiB / 2, 1 << 20, 50, (kFiveGiB / 2) * 1000 / (1 << 20)},
                    // A server that sent more than it announced leaves nothing to wait for.
                    Row{1000, 1500, 10, 150, 0}));

TEST(TimeCheckerTest, ClosedUntilTheIntervalPassesThenRestarts) {
    // A minute is long enough that even a very slow machine cannot open this gate.
    TimeChecker slow(60'000);
    EXPECT_FALSE(slow.IsDue());

    TimeChecker gate(30);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(gate.IsDue());
    // It restarted: the next answer is false again unless 30 ms passed meanwhile.
    const bool again = gate.IsDue();
    if (std::chrono::steady_clock::now() - before < std::chrono::milliseconds(30)) {
        EXPECT_FALSE(again);
    }
}

}  // namespace
