/*
 * Sends launcher progress over a private session bus and checks what a second connection receives.
 * SessionBus has to come first because it sets the address variable before LauncherEntry::Connect
 * is called. The listener must subscribe before anything is sent. The other tests cover the object
 * path made from an application URI and the null result when no bus can be reached.
 */
#include "platform/launcher_entry.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/program_name.h"
#include "platform/session_bus.h"

namespace {

TEST(LauncherEntryTest, ObjectPathKeepsOnlyLettersAndDigits) {
    // Each other character becomes one underscore, so "://" turns into three and the dot into one.
    EXPECT_EQ(LauncherEntry::ObjectPath("application://tidewell.desktop"),
              "/com/canonical/unity/launcherentry/application___tidewell_desktop");
    // A D-Bus object path can't end in a slash, so an empty URI still gets an underscore as its
    // last element.
    EXPECT_EQ(LauncherEntry::ObjectPath(""), "/com/canonical/unity/launcherentry/_");
}

TEST(LauncherEntryTest, SignalsCarryProgressAndVisibility) {
    test::SessionBus bus;
    ASSERT_TRUE(bus.Ok());
    // The bus doesn't keep signals for late subscribers, so the listener is ready before the first
    // update goes out.
    test::LauncherListener listener(bus.Address());
    ASSERT_TRUE(listener.Ok());

    SetDesktopProgramName("tidewell-dock-test");
    auto entry = LauncherEntry::Connect();
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->ShowProgress(0.25));
    EXPECT_TRUE(entry->HideProgress());
    EXPECT_TRUE(entry->Flush());

    ASSERT_TRUE(listener.WaitForCount(2));
    const auto& updates = listener.Updates();
    EXPECT_EQ(updates[0].path, LauncherEntry::ObjectPath(LauncherEntry::DefaultAppUri()));
    EXPECT_EQ(updates[0].appUri, "application://tidewell-dock-test.desktop");
    ASSERT_TRUE(updates[0].progress.has_value());
    EXPECT_DOUBLE_EQ(*updates[0].progress, 0.25);
    EXPECT_EQ(updates[0].visible, std::optional<bool>(true));
    // Hiding sends the visibility alone, with no progress value.
    EXPECT_FALSE(updates[1].progress.has_value());
    EXPECT_EQ(updates[1].visible, std::optional<bool>(false));
}

TEST(LauncherEntryTest, NoBusMeansNoEntry) {
    const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // Copied before setenv runs, which may invalidate the pointer from getenv.
    const std::string previous = saved ? saved : "";
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tidewell-bus", 1);
    EXPECT_EQ(LauncherEntry::Connect(), nullptr);
    if (saved) {
        setenv("DBUS_SESSION_BUS_ADDRESS", previous.c_str(), 1);
    } else {
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
}

}  // namespace
