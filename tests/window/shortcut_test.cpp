#include "window/shortcut.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <ostream>

#include <filesystem>

#include "platform/env_guard.h"
#include "support/sandbox.h"

namespace {

namespace fs = std::filesystem;

std::string KeyOf(const std::string& path, const char* key) {
    GKeyFile* file = g_key_file_new();
    std::string value = "(unreadable)";
    if (g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_NONE, nullptr)) {
        gchar* text = g_key_file_get_string(file, "Desktop Entry", key, nullptr);
        value = text ? text : "(missing)";
        g_free(text);
    }
    g_key_file_free(file);
    return value;
}

std::string ThisProgram() {
    return fs::canonical("/proc/self/exe").string();
}

class ShortcutTest : public testing::Test {
  protected:
    void SetUp() override {
        env.Set("HOME", sandbox.Path());
        env.Set("XDG_CONFIG_HOME", std::nullopt);
        env.Set("XDG_DATA_HOME", std::nullopt);
        fs::create_directories(desktop);
    }

    test::Sandbox sandbox;
    test::EnvGuard env;
    std::string desktop = sandbox.Join("Desktop");
    std::string applications = sandbox.Join(".local/share/applications");
};

TEST_F(ShortcutTest, EntryOnDesktopAndInApplications) {
    ASSERT_TRUE(CreateShortcut("Resume My Game", {"--lang", "two words", "100%"}));
    for (const std::string& folder : {desktop, applications}) {
        SCOPED_TRACE(folder);
        const std::string path = folder + "/Resume My Game.desktop";
        ASSERT_TRUE(fs::exists(path));
        EXPECT_EQ(KeyOf(path, "Type"), "Application");
        EXPECT_EQ(KeyOf(path, "Name"), "Resume My Game");
        EXPECT_EQ(KeyOf(path, "Exec"),
                  "\"" + ThisProgram() + "\" \"--lang\" \"two words\" \"100%%\"");
        struct stat info {};
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0755u);
    }
}

struct NameCase {
    const char* name;
    const char* fallback;
    const char* file;
};

std::ostream& operator<<(std::ostream& out, const NameCase& c) {
    return out << "\"" << c.name << "\"_\"" << c.fallback << "\"";
}

class ShortcutNameTest : public ShortcutTest, public testing::WithParamInterface<NameCase> {};

TEST_P(ShortcutNameTest, UnusableNamesFallBack) {
    ASSERT_TRUE(CreateShortcut(GetParam().name, {}, GetParam().fallback));
    std::vector<std::string> files;
    for (const auto& item : fs::directory_iterator(desktop)) {
        files.push_back(item.path().filename().string());
    }
    EXPECT_EQ(files, std::vector<std::string>{GetParam().file});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShortcutNameTest,
    testing::Values(NameCase{"Resume", "Title", "Resume.desktop"},
                    NameCase{"", "Title", "Title.desktop"}, NameCase{".", "Title", "Title.desktop"},
                    NameCase{"..", "Title", "Title.desktop"},
                    NameCase{"../../.config/autostart/evil", "Title", "Title.desktop"},
                    NameCase{"a/b", "", "Tidewell.desktop"},
                    NameCase{"", "x/y", "Tidewell.desktop"},
                    NameCase{"  ", "  ", "Tidewell.desktop"}));

TEST_F(ShortcutTest, WithoutDesktopOnlyTheApplicationsEntry) {
    fs::remove(desktop);
    ASSERT_TRUE(CreateShortcut("Resume", {}));
    EXPECT_TRUE(fs::exists(applications + "/Resume.desktop"));
    EXPECT_FALSE(fs::exists(sandbox.Join("Resume.desktop"))) << "nothing in the home folder";
}

TEST_F(ShortcutTest, UnwritableEntriesReportFailure) {
    // A folder in the entry's place cannot be replaced, not even by root.
    fs::create_directories(desktop + "/Resume.desktop/x");
    fs::create_directories(applications + "/Resume.desktop/x");
    EXPECT_FALSE(CreateShortcut("Resume", {}));
    // No temporary file is left behind.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& item : fs::directory_iterator(desktop)) {
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
}

TEST_F(ShortcutTest, RemoveDeletesBothEntries) {
    ASSERT_TRUE(CreateShortcut("Resume", {}));
    EXPECT_TRUE(RemoveShortcut("Resume"));
    EXPECT_FALSE(fs::exists(desktop + "/Resume.desktop"));
    EXPECT_FALSE(fs::exists(applications + "/Resume.desktop"));
    EXPECT_TRUE(RemoveShortcut("Resume")) << "nothing left is no failure";
}

}  // namespace
