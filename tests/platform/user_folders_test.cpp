/*
 * Points HOME at a sandbox and checks which desktop and applications folders are derived from it.
 * The desktop comes from user-dirs.dirs in the configuration folder, or from an existing Desktop
 * folder when that file is absent. The applications folder follows XDG_DATA_HOME. EnvGuard
 * restores the variables after each test.
 */
#include "platform/user_folders.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/env_guard.h"
#include "support/sandbox.h"

namespace {

class UserFoldersTest : public testing::Test {
  protected:
    void SetUp() override {
        env.Set("HOME", sandbox.Path());
        // Both are removed so that values from the machine running the tests can't redirect the
        // lookups away from the sandbox home.
        env.Set("XDG_CONFIG_HOME", std::nullopt);
        env.Set("XDG_DATA_HOME", std::nullopt);
    }
    void MakeFolder(const std::string& relative) {
        std::filesystem::create_directories(sandbox.Join(relative));
    }
    std::string Desktop() {
        const auto folder = UserDesktopFolder();
        // A missing desktop becomes a fixed text, so one string comparison covers both outcomes.
        return folder ? folder->utf8_string() : "(none)";
    }

    test::Sandbox sandbox;
    test::EnvGuard env;
};

TEST_F(UserFoldersTest, UserDirsFileNamesTheDesktop) {
    // The folder is created first because a configured desktop that doesn't exist is not returned.
    MakeFolder("Schreibtisch");
    sandbox.WriteFile(".config/user-dirs.dirs",
                      "# written by xdg-user-dirs-update\n"
                      "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
                      "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
    EXPECT_EQ(Desktop(), sandbox.Join("Schreibtisch"));
}

TEST_F(UserFoldersTest, AbsoluteDesktopAndOwnConfigFolder) {
    // A second sandbox lies outside HOME, so the path must be taken as written, without the home
    // prefix.
    test::Sandbox elsewhere;
    env.Set("XDG_CONFIG_HOME", sandbox.Join("cfg"));
    sandbox.WriteFile("cfg/user-dirs.dirs", "XDG_DESKTOP_DIR=\"" + elsewhere.Path() + "\"\n");
    EXPECT_EQ(Desktop(), elsewhere.Path());
}

TEST_F(UserFoldersTest, NoDesktopWhenItIsHomeOrMissing) {
    // With its trailing slash this is still the home folder itself, which is not accepted as a
    // desktop.
    sandbox.WriteFile(".config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/\"\n");
    EXPECT_EQ(Desktop(), "(none)");
    // The entry is well formed, but no folder called Gone was made.
    sandbox.WriteFile(".config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Gone\"\n");
    EXPECT_EQ(Desktop(), "(none)");
}

TEST_F(UserFoldersTest, WithoutUserDirsTheDesktopFolderIfPresent) {
    // Neither the configuration file nor a Desktop folder exists yet, so the default name alone is
    // not enough.
    EXPECT_EQ(Desktop(), "(none)");
    MakeFolder("Desktop");
    EXPECT_EQ(Desktop(), sandbox.Join("Desktop"));
}

TEST_F(UserFoldersTest, ApplicationsFolderFollowsDataHome) {
    EXPECT_EQ(UserApplicationsFolder().utf8_string(), sandbox.Join(".local/share/applications"));
    env.Set("XDG_DATA_HOME", "/srv/data");
    EXPECT_EQ(UserApplicationsFolder().utf8_string(), "/srv/data/applications");
    // A relative value is invalid and ignored.
    env.Set("XDG_DATA_HOME", "relative/data");
    EXPECT_EQ(UserApplicationsFolder().utf8_string(), sandbox.Join(".local/share/applications"));
}

}  // namespace
