/*
 * Runs tables of names and paths through JoinConfined, IsInsideFolder and ExceedsNameLimits. The
 * table rows hold UTF-8 literals, which Utf8 turns into wxString before the call. The general
 * tables run on both platforms; _WIN32 then adds either a Windows or a Linux table to the same
 * fixtures, because one text can be a plain name on one system and refused on the other. A last
 * test builds its names in code to hit the limits on length and depth exactly, and checks that
 * JoinConfined refuses what ExceedsNameLimits reports.
 */
#include "platform/confined_path.h"

#include <gtest/gtest.h>

namespace {

// Texts are UTF-8 (some cases hold non-ASCII names).
wxString Utf8(const char* text) {
    // FromUTF8 gives an empty string for bytes that are not valid UTF-8. A mistyped literal would
    // thus reach JoinConfined as the empty name, which is refused, and a row expecting a refusal
    // would pass for the wrong reason.
    return wxString::FromUTF8(text);
}

// expected is written with forward slashes on both platforms; the test converts the result before
// it compares.
struct JoinCase {
    const char* base;
    const char* name;
    const char* expected;  // nullptr: refused
};

// Holds no state. It exists so that the general, Windows and Linux tables can all feed the same
// test body.
class JoinConfinedCases : public ::testing::TestWithParam<JoinCase> {};

TEST_P(JoinConfinedCases, JoinsInsideOrRefuses) {
    const auto& c = GetParam();
    const auto joined = JoinConfined(Utf8(c.base), Utf8(c.name));
    if (c.expected == nullptr) {
        // The streamed message is evaluated only when the expectation fails, that is when joined
        // holds a value, so the dereference in it is valid.
        EXPECT_FALSE(joined.has_value()) << "joined to " << joined->utf8_str();
    } else {
        // ASSERT and not EXPECT: it leaves the test before the dereference below when the name was
        // refused.
        ASSERT_TRUE(joined.has_value());
        // Windows joins with its own separator.
        wxString slashed = *joined;
        // Replace changes every occurrence, not just the first.
        slashed.Replace("\\", "/");
        EXPECT_EQ(slashed, Utf8(c.expected));
    }
}

// What counts is where the whole name ends up, not whether it holds "..": "a/../b" stays in the
// folder, "a/../../b" climbs one level too many, and "../Games/file" leaves /home/u/Games but
// comes back into it. "../dlx/file" guards against comparing text only, since "/dlx" begins with
// "/dl". A backslash separates on Linux too.
INSTANTIATE_TEST_SUITE_P(
    Names, JoinConfinedCases,
    ::testing::Values(
        JoinCase{"/dl", "game.zip", "/dl/game.zip"},
        JoinCase{"/dl", "Game/bin/start.sh", "/dl/Game/bin/start.sh"},
        JoinCase{"/dl", "Game\\bin\\start.sh", "/dl/Game/bin/start.sh"},
        JoinCase{"/dl", "./a/./b", "/dl/a/b"}, JoinCase{"/dl", "a/../b", "/dl/b"},
        JoinCase{"/dl", "..", nullptr}, JoinCase{"/dl", "../x", nullptr},
        JoinCase{"/dl", "a/../../b", nullptr}, JoinCase{"/dl", "a\\..\\..\\b", nullptr},
        JoinCase{"/dl", "../dlx/file", nullptr}, JoinCase{"/dl", "/etc/passwd", nullptr},
        JoinCase{"/dl", "\\etc\\passwd", nullptr}, JoinCase{"/dl", "", nullptr},
        JoinCase{"/dl/", "game.zip", "/dl/game.zip"}, JoinCase{"/dl//", "sub/file", "/dl/sub/file"},
        JoinCase{"/dl/", "../x", nullptr},
        JoinCase{"/home/u/Games/", "../Games/file", "/home/u/Games/file"},
        JoinCase{"/home/J\xC3\xBCrgen", "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0/a.exe",
                 "/home/J\xC3\xBCrgen/\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0/a.exe"}));

#ifdef _WIN32
// The base of the Windows tables, here and for InsideFolderCases below. Its capital D matters:
// "..\downloads\game.zip" climbs out and returns under another letter case, is accepted, and the
// result keeps the spelling of the name, not that of the base.
constexpr const char* kDownloads = "C:\\Users\\x\\Downloads";

// What Windows itself would read another way than as a name in the folder.
INSTANTIATE_TEST_SUITE_P(
    WindowsNames, JoinConfinedCases,
    ::testing::Values(
        JoinCase{kDownloads, "Game\\bin\\start.exe", "C:/Users/x/Downloads/Game/bin/start.exe"},
        JoinCase{"C:/Users/x/Downloads/", "game.zip", "C:/Users/x/Downloads/game.zip"},
        JoinCase{kDownloads, "..\\downloads\\game.zip", "C:/Users/x/downloads/game.zip"},
        JoinCase{kDownloads, "..\\Downloadsx\\game.zip", nullptr},
        // Drives, shares and devices.
        JoinCase{kDownloads, "C:\\Windows\\x", nullptr}, JoinCase{kDownloads, "C:/x", nullptr},
        JoinCase{kDownloads, "C:evil", nullptr}, JoinCase{kDownloads, "d:evil", nullptr},
        JoinCase{kDownloads, "\\Windows\\x", nullptr},
        JoinCase{kDownloads, "\\\\server\\share\\x", nullptr},
        JoinCase{kDownloads, "//server/share/x", nullptr},
        JoinCase{kDownloads, "\\\\?\\C:\\x", nullptr},
        JoinCase{kDownloads, "\\\\.\\pipe\\x", nullptr},
        // Alternate data streams.
        JoinCase{kDownloads, "game.exe:evil", nullptr},
        JoinCase{kDownloads, "bin:x/start.exe", nullptr},
        // Device names, in any folder, whatever their extension.
        JoinCase{kDownloads, "CON", nullptr}, JoinCase{kDownloads, "nul.txt", nullptr},
        JoinCase{kDownloads, "COM1", nullptr}, JoinCase{kDownloads, "sub/lpt9.log", nullptr},
        JoinCase{kDownloads, "Aux/readme.txt", nullptr}, JoinCase{kDownloads, "con .txt", nullptr},
        JoinCase{kDownloads, "CONOUT$", nullptr}, JoinCase{kDownloads, "COM\xC2\xB9", nullptr},
        JoinCase{kDownloads, "CONSOLE.txt", "C:/Users/x/Downloads/CONSOLE.txt"},
        JoinCase{kDownloads, "COM10", "C:/Users/x/Downloads/COM10"},
        JoinCase{kDownloads, "nul_file", "C:/Users/x/Downloads/nul_file"},
        // Trailing dots and spaces, which Windows strips (".. " climbs).
        JoinCase{kDownloads, ".. \\x", nullptr}, JoinCase{kDownloads, "... ", nullptr},
        JoinCase{kDownloads, "a. /b", nullptr}, JoinCase{kDownloads, "...", nullptr},
        JoinCase{kDownloads, "readme.", nullptr}, JoinCase{kDownloads, "a. /../b", nullptr},
        JoinCase{kDownloads, "sub/.. /../x", nullptr},
        JoinCase{kDownloads, ".hidden/a.b", "C:/Users/x/Downloads/.hidden/a.b"},
        // Characters no Windows name may hold.
        JoinCase{kDownloads, "what?.txt", nullptr}, JoinCase{kDownloads, "a<b>.txt", nullptr},
        JoinCase{kDownloads, "say \"hi\"", nullptr}, JoinCase{kDownloads, "a|b/x", nullptr},
        JoinCase{kDownloads, "*.dat", nullptr}, JoinCase{kDownloads, "tab\tname", nullptr},
        JoinCase{kDownloads, "sub\x1f/x", nullptr},
        JoinCase{kDownloads, "a+b (1) [x] & y.txt", "C:/Users/x/Downloads/a+b (1) [x] & y.txt"},
        JoinCase{"C:\\Users\\J\xC3\xBCrgen\\Downloads", "Spiel\\\xC3\xB6l.exe",
                 "C:/Users/J\xC3\xBCrgen/Downloads/Spiel/\xC3\xB6l.exe"}));
#else
// Linux keeps every one of these as a name.
INSTANTIATE_TEST_SUITE_P(LinuxNames, JoinConfinedCases,
                         ::testing::Values(JoinCase{"/dl", "CON", "/dl/CON"},
                                           JoinCase{"/dl", "game.exe:x", "/dl/game.exe:x"},
                                           JoinCase{"/dl", "C:evil", "/dl/C:evil"},
                                           JoinCase{"/dl", "a. /b", "/dl/a. /b"},
                                           JoinCase{"/dl", "... ", "/dl/... "},
                                           JoinCase{"/dl", "what?.txt", "/dl/what?.txt"},
                                           JoinCase{"/dl", "a<b>|*", "/dl/a<b>|*"}));
#endif

// One question to IsInsideFolder; unlike a JoinCase, path is a full path and not a name below
// base.
struct InsideCase {
    const char* base;
    const char* path;
    bool inside;
};

class InsideFolderCases : public ::testing::TestWithParam<InsideCase> {};

// Prints both texts on failure, as the parameter's own index says little about which row broke.
TEST_P(InsideFolderCases, ComparesWholeComponents) {
    const auto& c = GetParam();
    EXPECT_EQ(IsInsideFolder(Utf8(c.base), Utf8(c.path)), c.inside) << c.base << " / " << c.path;
}

// A folder counts as inside itself, with or without a trailing separator on the base. ".." is
// resolved first, so "/dl/../etc" is outside although it begins with "/dl/". "/dlx" shares the
// letters but not the component, and a parent is not inside its child.
INSTANTIATE_TEST_SUITE_P(
    Paths, InsideFolderCases,
    ::testing::Values(InsideCase{"/dl", "/dl", true}, InsideCase{"/dl/", "/dl/a/b", true},
                      InsideCase{"/dl", "/dl/a/../b", true}, InsideCase{"/dl", "/dlx", false},
                      InsideCase{"/dl", "/dl/../etc", false}, InsideCase{"/dl/sub", "/dl", false},
                      InsideCase{"/dl", "/other/dl", false}));

#ifdef _WIN32
// Letter case is ignored beyond ASCII as well: the bytes C3 BC and C3 9C are the small and the
// capital form of one letter. Names that JoinConfined refuses, such as a device, a stream or "..
// ", make the path count as outside even when its text begins with the base. A share with the same
// folders is not the same place as the drive.
INSTANTIATE_TEST_SUITE_P(
    WindowsPaths, InsideFolderCases,
    ::testing::Values(InsideCase{kDownloads, "c:\\users\\X\\downloads\\game.exe", true},
                      InsideCase{kDownloads, "C:/Users/x/Downloads", true},
                      InsideCase{"C:\\Users\\J\xC3\xBCrgen", "c:\\users\\J\xC3\x9CRGEN\\x", true},
                      InsideCase{kDownloads, "C:\\Users\\x\\Downloadsx", false},
                      InsideCase{kDownloads, "D:\\Users\\x\\Downloads\\game.exe", false},
                      InsideCase{kDownloads, "C:\\Users\\x\\Downloads\\.. \\x", false},
                      InsideCase{kDownloads, "C:\\Users\\x\\Downloads\\con", false},
                      InsideCase{kDownloads, "C:\\Users\\x\\Downloads\\game.exe:evil", false},
                      InsideCase{kDownloads, "\\\\server\\share\\Users\\x\\Downloads", false}));
#else
// Here letter case tells two folders apart, and ".. " with its blank is an ordinary name that does
// not climb.
INSTANTIATE_TEST_SUITE_P(LinuxPaths, InsideFolderCases,
                         ::testing::Values(InsideCase{"/dl", "/DL/x", false},
                                           InsideCase{"/dl", "/dl/.. /x", true}));
#endif

// Names at and past the limits: bytes in UTF-8, components between separators.
TEST(NameLimits, RefuseNamesLongerOrDeeperThanAnyFileSystemKeeps) {
    auto repeat = [](const std::string& part, size_t count) {
        std::string text;
        for (size_t i = 0; i < count; ++i) {
            text += part;
        }
        return text;
    };
    const std::string twoBytes = "\xC3\xBC";  // one character, two bytes
    // The limits are 4096 bytes and 255 components. 2048 two-byte characters are exactly 4096
    // bytes and pass; one more "a" makes 4097 bytes, though only 2049 characters, so counting
    // characters would miss it. 254 times "d/" plus "f" is 255 components, 255 times plus "f" is
    // 256. The last row passes both limits, with 65535 bytes and 32768 components.
    const struct {
        std::string name;
        bool refused;
    } rows[] = {
        {std::string(4096, 'a'), false},
        {std::string(4097, 'a'), true},
        {repeat(twoBytes, 2048), false},
        {repeat(twoBytes, 2048) + "a", true},
        {repeat("d/", 254) + "f", false},
        {repeat("d/", 255) + "f", true},
        {repeat("d\\", 255) + "f", true},
        // Separators alone make no component.
        {repeat("d/", 255), false},
        {repeat("d//", 255), false},
        {repeat("a/", 32767) + "a", true},
    };
    for (const auto& row : rows) {
        const wxString name = wxString::FromUTF8(row.name);
        // Reports the size and not the name, which can be tens of thousands of characters long.
        EXPECT_EQ(ExceedsNameLimits(name), row.refused) << row.name.size() << " bytes";
        // Checked in one direction only: a name within the limits may still be refused for another
        // reason.
        if (row.refused) {
            EXPECT_FALSE(JoinConfined("/dl", name).has_value());
        }
    }
    // The deepest name allowed, 255 components, still joins, so JoinConfined does not count the
    // base folder's own component against the limit.
    EXPECT_TRUE(JoinConfined("/dl", wxString::FromUTF8(repeat("d/", 254) + "f")).has_value());
}

}  // namespace
