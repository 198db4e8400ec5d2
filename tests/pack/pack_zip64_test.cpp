// A game file past 4 GiB travels in ZIP64 and installs byte for byte. Sparse
// on both sides, so it costs time (deflating and inflating 4 GiB) but no disk.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "pack/pack_install.h"
#include "support/sandbox.h"
#include "support/test_server.h"
#include "tools/pack/pack_command.h"

namespace {

namespace fs = std::filesystem;

TEST(PackZip64, AFilePastFourGibibytesInstallsByteIdentical) {
    constexpr uint64_t kBig = (uint64_t{4} << 30) + (64 << 20);
    test::Sandbox box;
    std::error_code error;
    const fs::space_info volume = fs::space(box.Path(), error);
    ASSERT_FALSE(error) << error.message();
    if (volume.available < kBig + (uint64_t{1} << 30)) {
        GTEST_SKIP() << "needs 5.1 GiB free in " << box.Path()
                     << " (declared sizes must fit before anything is written)";
    }
    const fs::path game = fs::path(box.Path()) / "Big";
    fs::create_directories(game / "data");
    test::MakeSparseFile(game / "data/world.pak", kBig);
    box.WriteFile("Big/after.txt", "the entry after the large one\n");

    test::TestServer server;
    server.Start();
    PackOptions options;
    options.gameFolder = game.string();
    options.baseUrl = server.Url("/cdn");
    options.pieceSize = 1 << 20;
    options.outFolder = box.Join("publish");
    RunPack(options, stdout);
    const fs::path downloads = fs::path(box.Path()) / "downloads";
    ASSERT_NO_FATAL_FAILURE(test::InstallPublished(server, box.Join("publish"), downloads));
    test::ExpectSameTree(game, downloads / "Big");
}

}  // namespace
