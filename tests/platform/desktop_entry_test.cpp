/*
 * Checks desktop entries from both ends: the text that is produced and what a reader gets out of
 * it. The output of DesktopEntryText is parsed again with GLib, so the tests compare the values a
 * launcher would see instead of repeating the escapes. DesktopEntryInstance reads the owner back
 * from a file, and WriteDesktopEntry puts a text on disk; both work in a Sandbox.
 */
#include "platform/desktop_entry.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <ostream>

#include <filesystem>
#include <string>
#include <vector>

#include "support/sandbox.h"

namespace {

struct QuoteCase {
    const char* argument;
    const char* quoted;
};

// GoogleTest uses this to print a row. Without it, it would dump the raw bytes of the two
// pointers.
std::ostream& operator<<(std::ostream& out, const QuoteCase& c) {
    return out << c.argument;
}

class QuoteExecArgumentTest : public testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteExecArgumentTest, QuotesAndEscapes) {
    EXPECT_EQ(QuoteExecArgument(wxString::FromUTF8(GetParam().argument)).utf8_string(),
              GetParam().quoted);
}

// Every argument is quoted, even a plain one; an empty one would otherwise vanish from the command
// line. Double quote, backtick, dollar and backslash get a backslash, and % is doubled because a
// single one starts a field code such as %f. The escapes of the key file are a separate layer on
// top.
INSTANTIATE_TEST_SUITE_P(Cases, QuoteExecArgumentTest,
                         testing::Values(QuoteCase{"plain", "\"plain\""}, QuoteCase{"", "\"\""},
                                         QuoteCase{"two words", "\"two words\""},
                                         QuoteCase{"say \"hi\"", "\"say \\\"hi\\\"\""},
                                         QuoteCase{"`id`", "\"\\`id\\`\""},
                                         QuoteCase{"$HOME", "\"\\$HOME\""},
                                         QuoteCase{"a\\b", "\"a\\\\b\""},
                                         QuoteCase{"100%", "\"100%%\""},
                                         QuoteCase{"%f", "\"%%f\""}));

// Reads the Exec key as a launcher does: string escapes, %% to %, then the
// shell-like splitting of the Desktop Entry quoting rules.
std::vector<std::string> LaunchedArgv(const wxString& text) {
    GKeyFile* file = g_key_file_new();
    std::vector<std::string> argv;
    const std::string bytes = text.utf8_string();
    if (g_key_file_load_from_data(file, bytes.c_str(), bytes.size(), G_KEY_FILE_NONE, nullptr)) {
        // Undoes the string escapes and returns a copy to be freed, or null for a missing key or a
        // bad escape. Null leads to an empty line, which the splitting below refuses, so argv
        // stays empty and the comparison fails.
        gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
        std::string line = exec ? exec : "";
        g_free(exec);
        // Drops one % of each pair and searches on behind the one that stays. "%%%%" therefore
        // becomes "%%"; a search from the same place would shrink it to "%".
        for (size_t at = line.find("%%"); at != std::string::npos; at = line.find("%%", at + 1)) {
            line.erase(at, 1);
        }
        gchar** parsed = nullptr;
        if (g_shell_parse_argv(line.c_str(), nullptr, &parsed, nullptr)) {
            for (gchar** arg = parsed; *arg; ++arg) {
                argv.emplace_back(*arg);
            }
            g_strfreev(parsed);
        }
    }
    g_key_file_free(file);
    return argv;
}

TEST(DesktopEntryTextTest, ExecRoundTripsEveryArgument) {
    // Each special character has to survive two layers. Four backslashes in the file are read as
    // two by the key file and as one by the shell splitting.
    const std::vector<wxString> arguments = {
        "--resume",    "two words", "quote\"d",
        "back\\slash", "$PATH",     "`cmd`",
        "50%",         "",          wxString::FromUTF8("Spi\xC3\xA9l")};
    const wxString text = DesktopEntryText("Resume", "/opt/My Games/tidewell", arguments, "key");
    // The program comes first in the argument list, and the space in its path needs quoting too.
    std::vector<std::string> expected = {"/opt/My Games/tidewell"};
    for (const wxString& argument : arguments) {
        expected.push_back(argument.utf8_string());
    }
    EXPECT_EQ(LaunchedArgv(text), expected);
}

TEST(DesktopEntryTextTest, ApplicationGroupWithNameAndOwner) {
    // A raw line break would leave "Break" on a line of its own, which is not valid in a key file,
    // and loading would fail. It has to be written as an escape that GLib turns back.
    const wxString text = DesktopEntryText("Line\nBreak", "/bin/true", {}, "0a1b");
    GKeyFile* file = g_key_file_new();
    const std::string bytes = text.utf8_string();
    ASSERT_TRUE(
        g_key_file_load_from_data(file, bytes.c_str(), bytes.size(), G_KEY_FILE_NONE, nullptr));
    gchar* type = g_key_file_get_string(file, "Desktop Entry", "Type", nullptr);
    gchar* name = g_key_file_get_string(file, "Desktop Entry", "Name", nullptr);
    // Not fatal, so that the calls that free the strings are still reached.
    EXPECT_STREQ(type, "Application");
    EXPECT_STREQ(name, "Line\nBreak");
    g_free(type);
    g_free(name);
    g_key_file_free(file);

    test::Sandbox sandbox;
    EXPECT_EQ(DesktopEntryInstance(sandbox.WriteFile("ours.desktop", bytes)), "0a1b");
}

TEST(DesktopEntryInstanceTest, OnlyARegularEntryWithTheKeyHasAnOwner) {
    test::Sandbox sandbox;
    const std::string ours = DesktopEntryText("R", "/bin/true", {}, "k1").utf8_string();
    sandbox.WriteFile("ours.desktop", ours);
    // Points at an entry that has an owner, so an empty result shows that the link itself was
    // refused.
    symlink(sandbox.Join("ours.desktop").c_str(), sandbox.Join("link.desktop").c_str());
    // The huge row is a valid entry with the key, followed by a long comment line, so its size
    // alone makes the difference.
    const struct {
        const char* file;
        std::string content;  // empty: not written
    } rows[] = {
        {"foreign.desktop", "[Desktop Entry]\nType=Application\nName=Firefox\nExec=firefox\n"},
        {"other-group.desktop", "[Other]\nX-Tidewell-Instance=k1\n"},
        {"not-an-entry.desktop", "X-Tidewell-Instance=k1 and nothing else"},
        {"huge.desktop", ours + "# " + std::string(70000, 'x') + "\n"},
        {"link.desktop", ""},
        {"missing.desktop", ""},
    };
    for (const auto& row : rows) {
        // link.desktop already exists and missing.desktop must stay absent, so neither is written.
        if (!row.content.empty()) {
            sandbox.WriteFile(row.file, row.content);
        }
        EXPECT_EQ(DesktopEntryInstance(sandbox.Join(row.file)), "") << row.file;
    }
    // The same text in a plain file does yield its owner, so the empty results above come from
    // what each row changed.
    EXPECT_EQ(DesktopEntryInstance(sandbox.Join("ours.desktop")), "k1");
}

TEST(WriteDesktopEntryTest, WritesExecutableFileAtomically) {
    test::Sandbox sandbox;
    const std::string path = sandbox.Join("resume.desktop");
    sandbox.WriteFile("resume.desktop", "old");
    int code = 0;
    ASSERT_TRUE(WriteDesktopEntry(wxString::FromUTF8(path), "[Desktop Entry]\n", &code));
    EXPECT_EQ(test::Sandbox::ReadFile(path), "[Desktop Entry]\n");
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The mask takes in the set-id and sticky bits, so these must be clear as well.
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    // Nothing but the entry is left in the folder.
    size_t files = 0;
    for ([[maybe_unused]] const auto& item : std::filesystem::directory_iterator(sandbox.Path())) {
        ++files;
    }
    // A temporary file left beside the entry would make this 2.
    EXPECT_EQ(files, 1u);
}

TEST(WriteDesktopEntryTest, MissingFolderFailsWithCode) {
    test::Sandbox sandbox;
    int code = 0;
    EXPECT_FALSE(WriteDesktopEntry(wxString::FromUTF8(sandbox.Join("no/such/x.desktop")),
                                   "[Desktop Entry]\n", &code));
    // code started at 0, so the value comes from the failed call. The missing folders are not
    // created on the way.
    EXPECT_EQ(code, ENOENT);
}

}  // namespace
