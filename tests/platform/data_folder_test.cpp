/*
 * Checks the state folder that StateHome derives from HOME and XDG_STATE_HOME, and the name from
 * ExecutableName. Each StateHome test sets both variables first, so the caller's environment does
 * not matter.
 */
#include "platform/data_folder.h"

#include <string>

#include <gtest/gtest.h>

#include "app/scoped_env.h"

namespace {

using test::ScopedEnv;

struct StateCase {
    const char* label;
    const char* stateHome;  // nullptr: unset
    const char* home;
    const char* expected;
};

class StateHomeCases : public ::testing::TestWithParam<StateCase> {};

TEST_P(StateHomeCases, FollowsXdgRules) {
    const auto& c = GetParam();
    // Named objects, because a temporary would be destroyed before StateHome runs.
    ScopedEnv home("HOME", c.home);
    ScopedEnv state("XDG_STATE_HOME", c.stateHome);
    EXPECT_EQ(StateHome(), c.expected);
}

// A relative XDG_STATE_HOME is ignored like an empty one. The label becomes part of the test's
// name, so it must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Environment, StateHomeCases,
    ::testing::Values(StateCase{"Set", "/var/tmp/state", "/home/u", "/var/tmp/state"},
                      StateCase{"SetWithSlash", "/var/tmp/state/", "/home/u", "/var/tmp/state"},
                      StateCase{"Unset", nullptr, "/home/u", "/home/u/.local/state"},
                      StateCase{"Empty", "", "/home/u", "/home/u/.local/state"},
                      StateCase{"Relative", "state", "/home/u/", "/home/u/.local/state"},
                      StateCase{"RootHome", nullptr, "/", "/.local/state"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(StateHome, FallsBackToPasswordDatabaseWithoutHome) {
    ScopedEnv home("HOME", nullptr);
    ScopedEnv state("XDG_STATE_HOME", nullptr);
    const wxString folder = StateHome();
    // The home folder differs between machines, so only the ends of the path are checked.
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(folder.StartsWith("/"));
    EXPECT_TRUE(folder.EndsWith("/.local/state"));
}

TEST(ExecutableName, IsTheRunningBinaryWithoutExtension) {
    // Tied to the name of the test's binary.
    EXPECT_EQ(ExecutableName(), "data_folder_test");
}

}  // namespace
