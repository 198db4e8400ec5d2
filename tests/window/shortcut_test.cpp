/*
 * Creates and removes shortcuts in a sandboxed home folder and inspects the desktop entries left
 * on the desktop and in the applications folder. The fixture redirects HOME and the XDG variables
 * before each test, so the code under test works on sandbox paths. An entry belongs to an
 * installation through its X-Tidewell-Instance value, not its file name; this decides what may be
 * replaced or removed. When a name is taken by something else, the entry gets a numbered one,
 * chosen separately in each folder.
 */
#include "session/shortcut.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <ostream>

#include <filesystem>

#include "platform/desktop_entry.h"
#include "platform/env_guard.h"
#include "support/sandbox.h"

namespace {

namespace fs = std::filesystem;

// Reads one value of the entry with GLib's own parser, which also resolves the file format's
// escapes. A file that cannot be loaded and a key that is absent give different marker texts, so a
// failed comparison shows which of the two happened.
std::string KeyOf(const std::string& path, const char* key) {
    GKeyFile* file = g_key_file_new();
    std::string value = "(unreadable)";
    if (g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_NONE, nullptr)) {
        gchar* text = g_key_file_get_string(file, "Desktop Entry", key, nullptr);
        // GLib returns null for an absent key, and a std::string must not be assigned from null.
        value = text ? text : "(missing)";
        g_free(text);
    }
    g_key_file_free(file);
    return value;
}

// Stands for the installation under test: creating writes it into the entry, and removing must be
// given the same value.
const wxString kKey = "da39a3ee5e6b4b0d3255bfef95601890afd80709";

// The Exec line has to name the running program, which here is the test binary. Resolving the link
// in /proc gives its real path.
std::string ThisProgram() {
    return fs::canonical("/proc/self/exe").string();
}

class ShortcutTest : public testing::Test {
  protected:
    void SetUp() override {
        env.Set("HOME", sandbox.Path());
        // Without a value for XDG_DATA_HOME, the applications folder is the default below HOME,
        // .local/share/applications.
        env.Set("XDG_CONFIG_HOME", std::nullopt);
        env.Set("XDG_DATA_HOME", std::nullopt);
        // These stand in for the system's data folders. The second ends in a slash, so joining a
        // path to it is covered too.
        env.Set("XDG_DATA_DIRS", sandbox.Join("system") + ":" + sandbox.Join("local/"));
        // Only the desktop folder is made here; creating the applications folder is left to
        // CreateShortcut.
        fs::create_directories(desktop);
    }

    // Must stay ahead of the two paths below, which are initialised from it in declaration order.
    // It is also destroyed after env.
    test::Sandbox sandbox;
    test::EnvGuard env;
    std::string desktop = sandbox.Join("Desktop");
    std::string applications = sandbox.Join(".local/share/applications");
};

TEST_F(ShortcutTest, EntryOnDesktopAndInApplications) {
    ASSERT_TRUE(CreateShortcut(kKey, "Resume My Game", {"--lang", "two words", "100%"}));
    for (const std::string& folder : {desktop, applications}) {
        SCOPED_TRACE(folder);
        const std::string path = folder + "/Resume My Game.desktop";
        ASSERT_TRUE(fs::exists(path));
        EXPECT_EQ(KeyOf(path, "Type"), "Application");
        EXPECT_EQ(KeyOf(path, "Name"), "Resume My Game");
        // Each argument is quoted, so "two words" stays one argument. The percent sign is doubled
        // because a single one starts a field code in an Exec line.
        EXPECT_EQ(KeyOf(path, "Exec"),
                  "\"" + ThisProgram() + "\" \"--lang\" \"two words\" \"100%%\"");
        EXPECT_EQ(KeyOf(path, "X-Tidewell-Instance"), kKey.utf8_string());
        struct stat info {};
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        // The mask drops the file type bits that st_mode also carries. The entry must be
        // executable, as some desktops refuse to launch it otherwise.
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

// Comparing the whole listing proves that exactly one file was made, under the expected name.
TEST_P(ShortcutNameTest, UnusableNamesFallBack) {
    ASSERT_TRUE(CreateShortcut(kKey, GetParam().name, {}, GetParam().fallback));
    std::vector<std::string> files;
    for (const auto& item : fs::directory_iterator(desktop)) {
        files.push_back(item.path().filename().string());
    }
    EXPECT_EQ(files, std::vector<std::string>{GetParam().file});
}

// The name is tried first, then the fallback, then "Tidewell". A name that is empty, blank, a dot
// name or contains a slash is dropped whole, not repaired: "a/b" with an empty fallback ends as
// Tidewell.desktop.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShortcutNameTest,
    testing::Values(NameCase{"Resume", "Title", "Resume.desktop"},
                    NameCase{"", "Title", "Title.desktop"}, NameCase{".", "Title", "Title.desktop"},
                    NameCase{"..", "Title", "Title.desktop"},
                    NameCase{"../../.config/autostart/evil", "Title", "Title.desktop"},
                    NameCase{"a/b", "", "Tidewell.desktop"},
                    NameCase{"", "x/y", "Tidewell.desktop"},
                    NameCase{"  ", "  ", "Tidewell.desktop"}));

// One entry is enough for success, so a missing desktop folder is no failure.
TEST_F(ShortcutTest, WithoutDesktopOnlyTheApplicationsEntry) {
    fs::remove(desktop);
    ASSERT_TRUE(CreateShortcut(kKey, "Resume", {}));
    EXPECT_TRUE(fs::exists(applications + "/Resume.desktop"));
    EXPECT_FALSE(fs::exists(sandbox.Join("Resume.desktop"))) << "nothing in the home folder";
}

TEST_F(ShortcutTest, WithoutUsableFoldersCreatingFails) {
    // Files in the folders' places: no entry can go anywhere, not even as root.
    fs::remove(desktop);
    sandbox.WriteFile("Desktop", "");
    sandbox.WriteFile(".local/share/applications", "");
    EXPECT_FALSE(CreateShortcut(kKey, "Resume", {}));
}

TEST_F(ShortcutTest, RemoveDeletesBothEntries) {
    ASSERT_TRUE(CreateShortcut(kKey, "Resume", {}));
    EXPECT_TRUE(RemoveShortcut(kKey, "Resume"));
    EXPECT_FALSE(fs::exists(desktop + "/Resume.desktop"));
    EXPECT_FALSE(fs::exists(applications + "/Resume.desktop"));
    EXPECT_TRUE(RemoveShortcut(kKey, "Resume")) << "nothing left is no failure";
}

TEST_F(ShortcutTest, FilesThatAreNotOursAreNeverReplacedNorRemoved) {
    const std::string foreign = "[Desktop Entry]\nType=Application\nName=Firefox\nExec=firefox\n";
    // Has the same form as our own entries but another instance value, so only that value tells
    // them apart.
    const std::string otherInstallation =
        DesktopEntryText("firefox", "/bin/true", {}, "another installation").utf8_string();
    for (const std::string folder : {"Desktop", ".local/share/applications"}) {
        sandbox.WriteFile(folder + "/firefox.desktop", foreign);
        sandbox.WriteFile(folder + "/firefox-2.desktop", otherInstallation);
        // A directory takes up the third name. Its parent exists by now because the files above
        // were written into it.
        fs::create_directory(sandbox.Join(folder + "/firefox-3.desktop"));
    }
    // Twice: the second time replaces our own entry, and takes no further name.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(CreateShortcut(kKey, "firefox", {"--resume"}));
    }
    for (const std::string& folder : {desktop, applications}) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(test::Sandbox::ReadFile(folder + "/firefox.desktop"), foreign);
        EXPECT_EQ(test::Sandbox::ReadFile(folder + "/firefox-2.desktop"), otherInstallation);
        // The names firefox, firefox-2 and firefox-3 are taken, so 4 is the first free number. The
        // Name key keeps the plain "firefox", so the number shows only in the file name.
        EXPECT_EQ(KeyOf(folder + "/firefox-4.desktop", "X-Tidewell-Instance"), kKey.utf8_string());
        EXPECT_EQ(KeyOf(folder + "/firefox-4.desktop", "Name"), "firefox");
        EXPECT_FALSE(fs::exists(folder + "/firefox-5.desktop"));
    }
    // Removal gets the plain name and must still find the numbered file, by its instance value.
    EXPECT_TRUE(RemoveShortcut(kKey, "firefox"));
    for (const std::string& folder : {desktop, applications}) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(test::Sandbox::ReadFile(folder + "/firefox.desktop"), foreign);
        EXPECT_EQ(test::Sandbox::ReadFile(folder + "/firefox-2.desktop"), otherInstallation);
        EXPECT_TRUE(fs::is_directory(folder + "/firefox-3.desktop"));
        EXPECT_FALSE(fs::exists(folder + "/firefox-4.desktop"));
    }
}

// An entry in the user's applications folder overrides a system entry with the same file name.
// Names used in either system folder therefore count as taken: Game and Game-2 are skipped and
// Game-3 is used. The desktop folder is not part of that lookup and keeps Game.desktop.
TEST_F(ShortcutTest, AnApplicationsEntryNeverHidesOneOfTheSystem) {
    const std::string installed = "[Desktop Entry]\nType=Application\nName=Game\nExec=game\n";
    sandbox.WriteFile("system/applications/Game.desktop", installed);
    sandbox.WriteFile("local/applications/Game-2.desktop", installed);
    ASSERT_TRUE(CreateShortcut(kKey, "Game", {}));
    EXPECT_EQ(KeyOf(desktop + "/Game.desktop", "X-Tidewell-Instance"), kKey.utf8_string());
    EXPECT_FALSE(fs::exists(applications + "/Game.desktop"));
    EXPECT_FALSE(fs::exists(applications + "/Game-2.desktop"));
    EXPECT_EQ(KeyOf(applications + "/Game-3.desktop", "X-Tidewell-Instance"), kKey.utf8_string());
    EXPECT_TRUE(RemoveShortcut(kKey, "Game"));
    EXPECT_FALSE(fs::exists(applications + "/Game-3.desktop"));
    EXPECT_EQ(test::Sandbox::ReadFile(sandbox.Join("system/applications/Game.desktop")), installed);
}

}  // namespace
