/*
 * Sends progress values through a gage and checks the launcher updates that a listener receives on
 * the fixture's bus. The tests mostly read the results through SentBefore(), which sends a hide of
 * its own as an end marker, so a test can also show that nothing was sent. The listener keeps its
 * updates for the whole test, so each call cuts out the part since the previous hide. The last
 * test does without the fixture and points the gage at a bus address that does not exist.
 */
#include "window/taskbar_gage.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/program_name.h"
#include "platform/session_bus.h"

namespace {

class TaskbarGageTest : public testing::Test {
  protected:
    // The program name is set before Init; it comes back in the appUri of the updates. A failed
    // assertion here skips the test's body.
    void SetUp() override {
        ASSERT_TRUE(bus.Ok());
        ASSERT_TRUE(listener.Ok());
        SetDesktopProgramName("tidewell-gage-test");
        gage.Init(nullptr);
        ASSERT_TRUE(gage.IsAvailable());
    }

    // Hides the progress as a marker and waits for it: signals of one
    // connection arrive in order, so everything sent before is in by then.
    std::vector<test::LauncherUpdate> SentBefore() {
        gage.ClearProgress();
        auto hidden = [](const test::LauncherUpdate& update) {
            return update.visible == std::optional<bool>(false);
        };
        const auto& updates = listener.Updates();
        size_t hides = std::count_if(updates.begin(), updates.end(), hidden);
        // Hides from earlier in the test are already counted, so the marker is one more than
        // those.
        const size_t wanted = hides + 1;
        // Each round waits for one more update and counts again, which passes over progress
        // updates that arrive ahead of the marker.
        for (size_t count = updates.size() + 1; hides < wanted; ++count) {
            if (!listener.WaitForCount(count)) {
                ADD_FAILURE() << "the hide marker never arrived";
                return {};
            }
            hides = std::count_if(updates.begin(), updates.end(), hidden);
        }
        std::vector<test::LauncherUpdate> sent(updates.begin(), updates.end() - 1);
        // Only the part after the previous marker is new.
        auto lastHide = std::find_if(sent.rbegin(), sent.rend(), hidden);
        // With updates 0.1, hide, marker, the range after the earlier hide is empty. Without an
        // earlier hide, base() is the beginning and everything is returned.
        return std::vector<test::LauncherUpdate>(lastHide.base(), sent.end());
    }

    // The order matters: the listener needs the bus's address, and destruction runs backwards, so
    // the bus goes last.
    test::SessionBus bus;
    test::LauncherListener listener{bus.Address()};
    TaskbarGage gage;
};

TEST_F(TaskbarGageTest, ProgressIsTheDoneFraction) {
    gage.SetProgress(50, 200);
    gage.SetProgress(200, 200);
    const auto updates = SentBefore();
    ASSERT_EQ(updates.size(), 2u);
    // A missing progress becomes -1 and fails the comparison instead of reading an empty optional.
    EXPECT_DOUBLE_EQ(updates[0].progress.value_or(-1), 0.25);
    EXPECT_EQ(updates[0].visible, std::optional<bool>(true));
    EXPECT_DOUBLE_EQ(updates[1].progress.value_or(-1), 1.0);
    EXPECT_EQ(updates[0].appUri, "application://tidewell-gage-test.desktop");
}

TEST_F(TaskbarGageTest, UnchangedValuesSendNothing) {
    gage.SetProgress(10, 100);
    gage.SetProgress(10, 100);
    gage.SetProgress(20, 100);
    EXPECT_EQ(SentBefore().size(), 2u);
}

TEST_F(TaskbarGageTest, ClearHidesAndKeepsTheLastValues) {
    gage.SetProgress(10, 100);
    gage.ClearProgress();
    ASSERT_TRUE(listener.WaitForCount(2));
    EXPECT_EQ(listener.Updates()[1].visible, std::optional<bool>(false));
    EXPECT_FALSE(listener.Updates()[1].progress.has_value());
    // The values sent last do not bring the progress back.
    gage.SetProgress(10, 100);
    EXPECT_TRUE(SentBefore().empty());
    // A changed value does.
    gage.SetProgress(11, 100);
    EXPECT_EQ(SentBefore().size(), 1u);
}

TEST_F(TaskbarGageTest, UnknownOrExceededTotalStaysInRange) {
    gage.SetProgress(10, 0);
    gage.SetProgress(300, 100);
    // This fraction is about 5e-20: tiny, but still computed from the largest possible total.
    gage.SetProgress(1, UINT64_MAX);
    const auto updates = SentBefore();
    ASSERT_EQ(updates.size(), 3u);
    EXPECT_DOUBLE_EQ(*updates[0].progress, 0.0);
    EXPECT_DOUBLE_EQ(*updates[1].progress, 1.0);
    EXPECT_LT(*updates[2].progress, 1e-12);
}

TEST(TaskbarGageWithoutBusTest, EveryCallDoesNothing) {
    const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // Copied, because setenv may invalidate the pointer that getenv returned. The pointer itself
    // still tells an unset variable from an empty one below.
    const std::string previous = saved ? saved : "";
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tidewell-bus", 1);
    TaskbarGage gage;
    gage.Init(nullptr);
    EXPECT_FALSE(gage.IsAvailable());
    gage.SetProgress(1, 2);
    gage.ClearProgress();
    if (saved) {
        setenv("DBUS_SESSION_BUS_ADDRESS", previous.c_str(), 1);
    } else {
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
}

}  // namespace
