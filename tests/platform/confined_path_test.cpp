#include "platform/confined_path.h"

#include <gtest/gtest.h>

namespace {

struct JoinCase {
    const char* base;
    const char* name;
    const char* expected;  // nullptr: refused
};

class JoinConfinedCases : public ::testing::TestWithParam<JoinCase> {};

TEST_P(JoinConfinedCases, JoinsInsideOrRefuses) {
    const auto& c = GetParam();
    const auto joined = JoinConfined(c.base, c.name);
    if (c.expected == nullptr) {
        EXPECT_FALSE(joined.has_value()) << "joined to " << joined->utf8_str();
    } else {
        ASSERT_TRUE(joined.has_value());
        // Windows joins with its own separator.
        wxString slashed = *joined;
        slashed.Replace("\\", "/");
        EXPECT_EQ(slashed, c.expected);
    }
}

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
        JoinCase{"/home/u/Games/", "../Games/file", "/home/u/Games/file"}));

struct InsideCase {
    const char* base;
    const char* path;
    bool inside;
};

class InsideFolderCases : public ::testing::TestWithParam<InsideCase> {};

TEST_P(InsideFolderCases, ComparesWholeComponents) {
    const auto& c = GetParam();
    EXPECT_EQ(IsInsideFolder(c.base, c.path), c.inside) << c.base << " / " << c.path;
}

INSTANTIATE_TEST_SUITE_P(
    Paths, InsideFolderCases,
    ::testing::Values(InsideCase{"/dl", "/dl", true}, InsideCase{"/dl/", "/dl/a/b", true},
                      InsideCase{"/dl", "/dl/a/../b", true}, InsideCase{"/dl", "/dlx", false},
                      InsideCase{"/dl", "/dl/../etc", false}, InsideCase{"/dl/sub", "/dl", false},
                      InsideCase{"/dl", "/other/dl", false}));

}  // namespace
