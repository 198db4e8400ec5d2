// A game folder packed by tidewell-pack, served on 127.0.0.1 and installed by
// the program's own download and extraction workers arrives byte for byte,
// with its folders, modes and names.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include <minizip/unzip.h>

#include "pack/pack_install.h"
#include "support/sandbox.h"
#include "support/test_server.h"
#include "tools/pack/pack_command.h"
#include "tools/pack/piece_writer.h"

namespace {

namespace fs = std::filesystem;

// Large enough to span many pieces before compression; sparse, so the test
// costs no disk for it.
constexpr uint64_t kSparseSize = uint64_t{192} << 20;

// Compression method of every entry of the archive that the pieces join to.
std::map<std::string, int> Methods(const std::string& archive) {
    // An archive that cannot be opened gives an empty map. The at calls in the test then throw,
    // which fails it.
    std::map<std::string, int> methods;
    unzFile zip = unzOpen64(archive.c_str());
    if (zip == nullptr) {
        return methods;
    }
    for (int more = unzGoToFirstFile(zip); more == UNZ_OK; more = unzGoToNextFile(zip)) {
        unz_file_info64 info{};
        char name[1024] = {};
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) ==
            UNZ_OK) {
            methods[name] = static_cast<int>(info.compression_method);
        }
    }
    unzClose(zip);
    return methods;
}

PackOptions Options(const test::Sandbox& box, const std::string& game, const std::string& base) {
    PackOptions options;
    options.gameFolder = box.Join(game);
    options.baseUrl = base;
    options.pieceSize = 1 << 20;
    options.outFolder = box.Join("publish");
    return options;
}

TEST(PackRoundTrip, ThePackedGameInstallsByteIdentical) {
    test::Sandbox box;
    const fs::path game = fs::path(box.Path()) / "Über Game";
    box.WriteFile("Über Game/bin/start.sh", "#!/bin/sh\necho started\n");
    box.WriteFile("Über Game/data/maps/deep/nested/level1.map", std::string(50000, 'm'));
    box.WriteFile("Über Game/data/日本語/テキスト.txt", "こんにちは\n");
    // Random bytes give the packer nothing to compress, so this file has to spread over several 1
    // MiB pieces.
    box.WriteFile("Über Game/data/noise.bin", test::RandomBytes(3 << 20, 7));
    box.WriteFile("Über Game/data/art.png", test::RandomBytes(200000, 8));
    box.WriteFile("Über Game/secret/key.txt", "only the owner\n");
    box.WriteFile("Über Game/empty.txt", "");
    // With no file inside, this folder can arrive only if it has an entry of its own.
    fs::create_directories(game / "saves" / "empty folder");
    ::chmod((game / "bin/start.sh").c_str(), 0755);
    ::chmod((game / "secret/key.txt").c_str(), 0600);
    ::chmod((game / "secret").c_str(), 0700);
    test::MakeSparseFile(game / "data/world.pak", kSparseSize);

    test::TestServer server;
    server.Start();
    PackOptions options = Options(box, "Über Game", server.Url("/cdn"));
    options.executes = {{"", "bin/start.sh"}};
    RunPack(options, stdout);
    const fs::path downloads = fs::path(box.Path()) / "downloads";
    // A failed install ends the test here, before a half-filled folder is compared.
    ASSERT_NO_FATAL_FAILURE(test::InstallPublished(server, box.Join("publish"), downloads));
    test::ExpectSameTree(game, downloads / "Über Game");

    // Joined, the pieces are one archive: deflate where it pays, stored for
    // already compressed data.
    std::string joined;
    // Pieces are numbered from 1, and the loop stops at the first number that has no file. The
    // name lacks the Ü because ArchiveName drops it.
    for (size_t n = 1; fs::exists(box.Join("publish/" + PieceWriter::PieceName("ber-Game.zip", n)));
         ++n) {
        joined += test::Sandbox::ReadFile(
            box.Join("publish/" + PieceWriter::PieceName("ber-Game.zip", n)));
    }
    const auto methods = Methods(box.WriteFile("joined.zip", joined));
    // Method 0 means stored, a plain copy of the bytes.
    EXPECT_EQ(methods.at("Über Game/data/art.png"), 0);
    EXPECT_EQ(methods.at("Über Game/data/noise.bin"), 0);
    EXPECT_EQ(methods.at("Über Game/data/world.pak"), Z_DEFLATED);
    // A folder is an entry whose name ends in a slash. It has no data, so there is nothing to
    // deflate.
    EXPECT_EQ(methods.at("Über Game/saves/empty folder/"), 0);
}

TEST(PackRoundTrip, ARepackReplacesTheSetAndLeavesNoStalePiece) {
    test::Sandbox box;
    // 3 MiB fill three pieces of 1 MiB exactly, and the zip records around the data push the set
    // into a fourth. That is why g.zip.004 must exist after the first pack.
    box.WriteFile("g/big.bin", test::RandomBytes(3 << 20, 1));
    const fs::path publish = box.Join("publish");
    const PackOptions options = Options(box, "g", "http://cdn.example/g");
    RunPack(options, stdout);
    ASSERT_TRUE(fs::exists(publish / "g.zip.004"));

    // At 1000 bytes the whole archive fits in one piece, so 002 and higher could only be leftovers
    // of the first pack.
    fs::resize_file(box.Join("g/big.bin"), 1000);
    RunPack(options, stdout);
    EXPECT_TRUE(fs::exists(publish / "g.zip.001"));
    EXPECT_FALSE(fs::exists(publish / "g.zip.002"));
    EXPECT_FALSE(fs::exists(publish / "g.zip.004"));
    // rfind from position 0 can match only at the start of the name, so this looks for a prefix.
    for (const auto& item : fs::directory_iterator(publish)) {
        EXPECT_EQ(item.path().filename().string().rfind(".tidewell-pack", 0), std::string::npos)
            << "staging left behind";
    }
    // The configuration must drop the old pieces too, or a downloader would ask for one that is
    // gone.
    EXPECT_EQ(test::Sandbox::ReadFile((publish / "game.xml").string())
                  .find("http://cdn.example/g/g.zip.002"),
              std::string::npos);
}

// Letters outside ASCII and signs such as ! are dropped, and a run of spaces becomes one dash:
// "Über  Spiel!" loses its Ü and !, and its two spaces give one dash. When nothing usable is left,
// as with 日本 or two dots, the name falls back to game.
TEST(PackArchiveName, IsSafeInAUrl) {
    EXPECT_EQ(ArchiveName("My Game"), "My-Game.zip");
    EXPECT_EQ(ArchiveName("Über  Spiel!"), "ber-Spiel.zip");
    EXPECT_EQ(ArchiveName("game_2.0-beta"), "game_2.0-beta.zip");
    EXPECT_EQ(ArchiveName("日本"), "game.zip");
    EXPECT_EQ(ArchiveName(".."), "game.zip");
}

}  // namespace
