// The manifest a pack writes describes its archive byte for byte: each
// piece's SHA-256, and for each member the range in the joined pieces that
// decodes to the file's bytes with the file's SHA-256, as the program will
// fetch it with range requests.
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "config/game_config.h"
#include "config/game_config_loader.h"
#include "config/game_manifest.h"
#include "config/multi_lang.h"
#include "download/file_descriptor.h"
#include "download/zip_directory.h"
#include "pack/pack_install.h"
#include "support/sandbox.h"
#include "support/test_server.h"
#include "tools/pack/pack_command.h"

namespace {

namespace fs = std::filesystem;

// A zip member holds a bare deflate stream, so the negative window bits tell zlib to expect
// neither its own header nor a checksum at the end. The buffer is exactly expected bytes long and
// Z_FINISH asks for all of it in one call: a stream that decodes to more runs out of room before
// Z_STREAM_END, and one that decodes to fewer fails the total_out check.
std::string Inflated(const std::string& raw, size_t expected) {
    std::string out(expected, '\0');
    z_stream stream{};
    EXPECT_EQ(inflateInit2(&stream, -MAX_WBITS), Z_OK);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
    stream.avail_in = static_cast<uInt>(raw.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(stream.total_out, expected);
    inflateEnd(&stream);
    return out;
}

// With pieces of 100000 bytes, the 250000 bytes of noise.bin cannot fit in two, so its range must
// cross piece borders. Callers may change the result before packing, as the large test does with
// pieceSize.
PackOptions Options(const test::Sandbox& box, const std::string& game, const std::string& base) {
    PackOptions options;
    options.gameFolder = box.Join(game);
    options.baseUrl = base;
    options.pieceSize = 100000;
    options.outFolder = box.Join("publish");
    return options;
}

TEST(PackManifest, DescribesEveryPieceAndMemberByItsBytes) {
    test::Sandbox box;
    const std::map<std::string, std::string> files = {
        {"bin/start.sh", "#!/bin/sh\necho started\n"},
        {"data/noise.bin", test::RandomBytes(250000, 3)},  // stored, across three pieces
        {"data/text.txt", std::string(120000, 't')},
        {"data/日本語 & 'more'.txt", "こんにちは\n"},
        {"empty.txt", ""},
    };
    for (const auto& [name, content] : files) {
        box.WriteFile("Game/" + name, content);
    }
    // No file is written here, so this folder can reach the manifest only through its folder list.
    fs::create_directories(box.Join("Game/saves"));
    ::chmod(box.Join("Game/bin/start.sh").c_str(), 0755);
    PackOptions options = Options(box, "Game", "http://cdn.example/v2");
    options.version = "2.0";
    options.updatesFrom = {"1.0", "1.5"};
    RunPack(options, stdout);

    const std::string text = test::Sandbox::ReadFile(box.Join("publish/manifest.xml"));
    const GameManifest manifest = ReadGameManifest(text);
    EXPECT_EQ(manifest.version, "2.0");
    EXPECT_EQ(manifest.updatesFrom, (std::vector<std::string>{"1.0", "1.5"}));

    // Offsets in the manifest count from the start of the first piece, so the pieces are joined in
    // the order listed. With full pieces of 100000 bytes, offset 150000 would be byte 50000 of the
    // second.
    std::string joined;
    for (const ManifestPiece& piece : manifest.pieces) {
        const std::string bytes = test::Sandbox::ReadFile(box.Join("publish/" + piece.name));
        EXPECT_EQ(piece.size, bytes.size());
        EXPECT_EQ(piece.sha256, Sha256Of(bytes)) << piece.name;
        joined += bytes;
    }
    ASSERT_GE(manifest.pieces.size(), 3u);

    std::vector<std::string> folders;
    for (const ManifestFolder& folder : manifest.folders) {
        folders.push_back(folder.path);
    }
    EXPECT_EQ(folders, (std::vector<std::string>{"Game", "Game/bin", "Game/data", "Game/saves"}));

    // The loop alone would pass if a file were left out of the manifest, so the counts have to
    // match too.
    ASSERT_EQ(manifest.members.size(), files.size());
    for (const ManifestMember& member : manifest.members) {
        // Member paths begin with the game folder. Dropping the 5 characters of "Game/" gives the
        // key in files: Game/bin/start.sh becomes bin/start.sh. A path that is not in the map
        // makes at throw, which fails the test.
        const std::string& content = files.at(member.path.substr(5));
        EXPECT_EQ(member.size, content.size()) << member.path;
        EXPECT_EQ(member.sha256, Sha256Of(content)) << member.path;
        // offset points at the member's data, past its local header, so the range can be decoded
        // without parsing any zip record.
        const std::string raw = joined.substr(member.offset, member.compressedSize);
        EXPECT_EQ(member.method == kMethodStored ? raw : Inflated(raw, content.size()), content)
            << member.path;
        struct stat info {};
        ASSERT_EQ(::stat(box.Join(member.path).c_str(), &info), 0);
        // The mask drops the file type and keeps the permission bits: 0100755 becomes 0755.
        EXPECT_EQ(member.mode, info.st_mode & 07777) << member.path;
        EXPECT_EQ(member.modified, info.st_mtime) << member.path;
    }

    // The ranges are where the archive's own directory puts the data.
    const std::string archive = box.WriteFile("joined.zip", joined);
    FileDescriptor fd(::open(archive.c_str(), O_RDONLY));
    const auto directory = ReadZipDirectory(fd.get(), joined.size());
    ASSERT_TRUE(directory);
    std::map<std::string, uint64_t> offsets;
    // The archive can hold entries for folders too, so this map may have more names than the
    // manifest has members; only the members are looked up below.
    for (const ZipMember& member : *directory) {
        offsets[member.name] = *ZipDataOffset(fd.get(), joined.size(), member);
    }
    for (const ManifestMember& member : manifest.members) {
        EXPECT_EQ(offsets.at(member.path), member.offset) << member.path;
    }

    // game.xml names the manifest as the program reads it.
    MultiLang language;
    MultiLangLoader::Load(wxString::FromUTF8(box.Join("publish/language.xml")), language, "en_US");
    GameConfig config;
    GameConfigLoader(wxString::FromUTF8(box.Join("publish/game.xml")), config).Load(language);
    EXPECT_EQ(config.GetManifest().url, "http://cdn.example/v2/manifest.xml");
    // The digest covers the whole text of manifest.xml, so a change of a single byte there needs a
    // new digest in game.xml.
    EXPECT_EQ(config.GetManifest().sha256, Sha256Hex(Sha256Of(text)));
    EXPECT_EQ(config.GetManifest().size, std::to_string(text.size()));
    ASSERT_EQ(config.GetFiles().size(), manifest.pieces.size());
    // In a piece's entry the hash field carries the size in decimal, not a digest: a piece of
    // 100000 bytes gives "100000".
    EXPECT_EQ(config.GetFiles()[0].hash, std::to_string(manifest.pieces[0].size));
}

// 100,000 small files need the ZIP64 end record (its 16-bit count is full):
// every one installs. Names of one character keep the archive small.
TEST(PackManifest, AHundredThousandFilesInstallWhole) {
    test::Sandbox box;
    const fs::path game = fs::path(box.Path()) / "Many";
    // 100 folders of 1000 files make 100000 members, above the 65535 that a 16-bit count can hold.
    constexpr int kFolders = 100;
    constexpr int kPerFolder = 1000;
    for (int f = 0; f < kFolders; ++f) {
        const fs::path folder = game / std::to_string(f);
        fs::create_directories(folder);
        for (int i = 0; i < kPerFolder; ++i) {
            std::FILE* file = std::fopen((folder / std::to_string(i)).c_str(), "wb");
            ASSERT_NE(file, nullptr);
            std::fputc('a' + i % 26, file);
            std::fclose(file);
        }
    }
    test::TestServer server;
    server.Start();
    PackOptions options = Options(box, "Many", server.Url("/cdn"));
    options.pieceSize = uint64_t{64} << 20;
    RunPack(options, stdout);
    const GameManifest manifest =
        ReadGameManifest(test::Sandbox::ReadFile(box.Join("publish/manifest.xml")));
    EXPECT_EQ(manifest.members.size(), size_t{kFolders * kPerFolder});

    const fs::path downloads = fs::path(box.Path()) / "downloads";
    // A fatal failure inside the helper returns only from the helper. The macro makes this test
    // stop too, so that it does not count the files of a half-finished install.
    ASSERT_NO_FATAL_FAILURE(test::InstallPublished(server, box.Join("publish"), downloads));
    size_t installed = 0;
    for (const auto& item : fs::recursive_directory_iterator(downloads / "Many")) {
        installed += item.is_regular_file() ? 1 : 0;
    }
    EXPECT_EQ(installed, size_t{kFolders * kPerFolder});
    // File 999 holds 'a' + 999 % 26. As 999 is 38 * 26 + 11, that is the letter 11 places after a,
    // which is l.
    EXPECT_EQ(test::Sandbox::ReadFile((downloads / "Many/99/999").string()), "l");
}

}  // namespace
