// One file has one identity under every name that reaches it; two files never
// share one.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/file_identity.h"
#include "tests/support/sandbox.h"

namespace {

namespace fs = std::filesystem;

TEST(FileIdentity, NamesOfOneFileAgreeAndOtherFilesDiffer) {
    test::Sandbox box;
    const std::string file = box.WriteFile("a/file.bin", "same bytes");
    // The twin has the same bytes, so an identity derived from content would wrongly match.
    const std::string twin = box.WriteFile("a/twin.bin", "same bytes");
    const std::string linked = box.Join("b/linked.bin");
    // The link's folder has to exist before create_hard_link can place a name in it.
    fs::create_directories(box.Join("b"));
    fs::create_hard_link(file, linked);
    // No path below ends in a symbolic link, so both settings must give the same answers.
    for (const bool follow : {false, true}) {
        const auto identity = IdentifyFile(file, follow);
        ASSERT_TRUE(identity) << follow;
        EXPECT_EQ(IdentifyFile(linked, follow), identity) << follow;
        // Another spelling of the path reaches the same file, so the identity can't depend on the
        // path text.
        EXPECT_EQ(IdentifyFile(box.Join("a/../a/file.bin"), follow), identity) << follow;
        EXPECT_NE(IdentifyFile(twin, follow), identity) << follow;
        const auto folder = IdentifyFile(box.Join("a"), follow);
        ASSERT_TRUE(folder) << follow;
        EXPECT_NE(folder, identity) << follow;
        EXPECT_FALSE(IdentifyFile(box.Join("a/missing.bin"), follow)) << follow;
    }
}

// Where the file system ignores case (Windows), another spelling is the same
// file; elsewhere it is no file at all.
TEST(FileIdentity, AnotherCaseIsTheSameFileOrNone) {
    test::Sandbox box;
    const std::string file = box.WriteFile("Game.zip", "archive");
    const auto spelled = IdentifyFile(box.Join("GAME.ZIP"), false);
    // The file system itself is asked, not the platform macro, since case handling belongs to the
    // volume holding the sandbox.
    if (fs::exists(box.Join("GAME.ZIP"))) {
        EXPECT_EQ(spelled, IdentifyFile(file, false));
    } else {
        EXPECT_FALSE(spelled);
    }
}

TEST(FileIdentity, ALinkIsItselfUnlessFollowed) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows here makes no symbolic links (players lack the privilege)";
#else
    test::Sandbox box;
    const std::string file = box.WriteFile("file.bin", "bytes");
    const std::string link = box.Join("link.bin");
    // The relative target is resolved from the link's own folder, so it reaches file.bin beside
    // it.
    fs::create_symlink("file.bin", link);
    EXPECT_EQ(IdentifyFile(link, true), IdentifyFile(file, true));
    // Asserted first, so that the inequality below compares two real identities and can't pass
    // just because one is empty.
    ASSERT_TRUE(IdentifyFile(link, false));
    EXPECT_NE(IdentifyFile(link, false), IdentifyFile(file, false));
    // With its target gone the link dangles: following it finds nothing, while the link itself can
    // still be identified.
    fs::remove(file);
    EXPECT_FALSE(IdentifyFile(link, true));
    EXPECT_TRUE(IdentifyFile(link, false));
#endif
}

}  // namespace
