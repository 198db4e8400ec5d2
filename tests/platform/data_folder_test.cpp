#include "platform/data_folder.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace {

// Sets or clears an environment variable for one test and restores it after.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name(name) {
        if (const char* old = std::getenv(name)) {
            previous = old;
        }
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (previous) {
            setenv(name, previous->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }

  private:
    const char* name;
    std::optional<std::string> previous;
};

struct StateCase {
    const char* label;
    const char* stateHome;  // nullptr: unset
    const char* home;
    const char* expected;
};

class StateHomeCases : public ::testing::TestWithParam<StateCase> {};

TEST_P(StateHomeCases, FollowsXdgRules) {
    const auto& c = GetParam();
    ScopedEnv home("HOME", c.home);
    ScopedEnv state("XDG_STATE_HOME", c.stateHome);
    EXPECT_EQ(StateHome(), c.expected);
}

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
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(folder.StartsWith("/"));
    EXPECT_TRUE(folder.EndsWith("/.local/state"));
}

TEST(ExecutableName, IsTheRunningBinaryWithoutExtension) {
    EXPECT_EQ(ExecutableName(), "data_folder_test");
}

}  // namespace
