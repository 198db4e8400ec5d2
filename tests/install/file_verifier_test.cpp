// Verification of installed files: each kind of difference, on one thread or
// many, and an abandoned run.
#include <gtest/gtest.h>

#include <filesystem>

#include "install/file_verifier.h"
#include "install/published_game.h"
#include "support/sandbox.h"

namespace test {
namespace {

namespace fs = std::filesystem;

// States come back in the order the members were published, so each expected entry belongs to the
// file at the same place in the published list. The answer has to be the same for every thread
// setting tried.
TEST(FileVerifier, TellsEachKindOfDifferenceOnOneThreadOrMany) {
    Sandbox box;
    const std::string big = Incompressible(3 << 20, 1);
    const PublishedGame game = PublishGame(box.Path(), "1",
                                           {{"G/intact", "same"},
                                            {"G/big", big},
                                            {"G/longer", "abc"},
                                            {"G/same-size", "abc"},
                                            {"G/missing", "x"},
                                            {"G/no-parent/x", "x"},
                                            {"G/folder", "x"},
                                            {"G/link", "x"},
                                            {"G/empty", ""}},
                                           1 << 20);
    const std::string folder = box.Join("install");
    box.WriteFile("install/G/intact", "same");
    box.WriteFile("install/G/big", big);
    // One file is a byte longer than declared. The other keeps its length and differs only in its
    // last byte, so its size alone cannot give it away.
    box.WriteFile("install/G/longer", "abcd");
    box.WriteFile("install/G/same-size", "abd");
    fs::create_directories(folder + "/G/folder");
    // The target holds exactly the declared content, so a check that followed the link would find
    // nothing wrong. Damaged is expected because a link stands where a file belongs.
    box.WriteFile("target", "x");
    fs::create_symlink(box.Join("target"), folder + "/G/link");
    box.WriteFile("install/G/empty", "");
    const std::vector<FileState> expected{
        FileState::Intact,  FileState::Intact,  FileState::Damaged,
        FileState::Damaged, FileState::Missing, FileState::Missing,
        FileState::Damaged, FileState::Damaged, FileState::Intact};
    for (const unsigned threads : {1u, 4u, 0u}) {
        SCOPED_TRACE(threads);
        VerifyOptions options;
        options.threads = threads;
        uint64_t last = 0;
        options.progress = [&last](uint64_t done, uint64_t) { last = done; };
        const auto states = VerifyFiles(folder, game.manifest.members, options);
        ASSERT_TRUE(states);
        EXPECT_EQ(*states, expected);
        // Missing and damaged files count with their declared sizes too: 4 + 3 + 3 + 1 + 1 + 1 + 1
        // + 0 = 14, on top of the big file.
        EXPECT_EQ(last, big.size() + 14);
    }
}

// Every file on disk equals its published content, so the empty result comes from the abandon
// callback and not from a difference.
TEST(FileVerifier, AnAbandonedVerificationEndsWithoutAnAnswer) {
    Sandbox box;
    std::vector<GameFile> files;
    for (int i = 0; i < 64; ++i) {
        files.push_back({"G/" + std::to_string(i), Incompressible(1 << 20, i), 0644, false});
        box.WriteFile("install/G/" + std::to_string(i), files.back().content);
    }
    const PublishedGame game = PublishGame(box.Path(), "1", files, 16 << 20);
    VerifyOptions options;
    options.threads = 2;
    options.abandon = [] { return true; };
    EXPECT_FALSE(VerifyFiles(box.Join("install"), game.manifest.members, options));
}

}  // namespace
}  // namespace test
