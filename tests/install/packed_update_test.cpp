// Versions 1 and 2 of a game packed by the real tidewell-pack, served by
// nginx: installed, verified, healed, updated and rolled back byte for byte.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "install/game_update.h"
#include "install/install_record.h"
#include "pack/pack_install.h"
#include "support/nginx_file_server.h"
#include "support/sandbox.h"
#include "tools/pack/pack_command.h"

namespace test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kGame = "Tide Gäme";

// Gives an empty string for a file that can't be opened as well as for an empty one.
std::string ReadAll(const fs::path& path) {
    std::ostringstream bytes;
    bytes << std::ifstream(path, std::ios::binary).rdbuf();
    return bytes.str();
}

// 3,000 small files in nested folders, large incompressible ones, names
// outside ASCII and executables.
void MakeVersionOne(const Sandbox& box, const fs::path& game) {
    // The two remainders spread the files over 70 folders, since 10 and 7 share no factor: file 25
    // goes to data/5/4. The padding grows from 0 to 199 characters and then starts over.
    for (int i = 0; i < 3000; ++i) {
        box.WriteFile(std::string(kGame) + "/data/" + std::to_string(i % 10) + "/" +
                          std::to_string(i % 7) + "/file" + std::to_string(i) + ".txt",
                      "small file " + std::to_string(i) + std::string(i % 200, 'x'));
    }
    box.WriteFile(std::string(kGame) + "/paks/big1.pak", RandomBytes(3 << 20, 1));
    box.WriteFile(std::string(kGame) + "/paks/big2.pak", RandomBytes(2 << 20, 2));
    box.WriteFile(std::string(kGame) + "/données/日本語.txt", "こんにちは\n");
    box.WriteFile(std::string(kGame) + "/bin/start.sh", "#!/bin/sh\necho one\n");
    ::chmod((game / "bin/start.sh").c_str(), 0755);
}

// 5% of the small files changed, one large file changed, files removed and
// added, a mode changed.
void MakeVersionTwo(const Sandbox& box, const fs::path& game) {
    // Steps of 20 from 0 to 2980 rewrite 150 files. File 1, removed below, and file 5, deleted by
    // the test, are not among them.
    for (int i = 0; i < 3000; i += 20) {
        box.WriteFile(std::string(kGame) + "/data/" + std::to_string(i % 10) + "/" +
                          std::to_string(i % 7) + "/file" + std::to_string(i) + ".txt",
                      "changed in version two " + std::to_string(i));
    }
    box.WriteFile(std::string(kGame) + "/paks/big2.pak", RandomBytes(2 << 20, 22));
    fs::remove(game / "données/日本語.txt");
    fs::remove(game / "data/1/1/file1.txt");
    box.WriteFile(std::string(kGame) + "/new/ñew folder/added.txt", "added in two\n");
    box.WriteFile(std::string(kGame) + "/bin/start.sh", "#!/bin/sh\necho two\n");
    ::chmod((game / "bin/start.sh").c_str(), 0700);
}

// Packs both versions once per test from a single working tree, and keeps a plain copy of each
// state, "one" and "two", to compare installed folders with.
class PackedUpdate : public ::testing::Test {
  protected:
    // The order matters: MakeVersionTwo edits the working tree in place, so version 1 has to be
    // packed and copied before it runs.
    void SetUp() override {
        fs::create_directories(box.Join("www"));
        fs::create_directories(data);
        fs::create_directories(folder);
        ASSERT_TRUE(server.Started());
        const fs::path game = fs::path(box.Path()) / kGame;
        MakeVersionOne(box, game);
        Pack("1", {});
        fs::copy(game, box.Join("one"), fs::copy_options::recursive);
        MakeVersionTwo(box, game);
        // Version 2 names "1" as a version it updates from, while version 1 names none. The
        // partial update and the full rollback in the test both rest on this.
        Pack("2", {"1"});
        fs::copy(game, box.Join("two"), fs::copy_options::recursive);
    }

    void Pack(const std::string& version, const std::vector<std::string>& updatesFrom) {
        PackOptions options;
        options.gameFolder = box.Join(kGame);
        // The URL path and the output folder under www have to use the same version name, or the
        // server would not find the pieces.
        options.baseUrl = server.Url("/" + version);
        options.pieceSize = 1 << 20;
        options.outFolder = box.Join("www/" + version);
        options.version = version;
        options.updatesFrom = updatesFrom;
        RunPack(options, stdout);
    }

    // Reads the manifest straight from www on disk and lists one URL per piece in the manifest's
    // own order; only the pieces are left to be fetched from the server.
    UpdateResult Run(const std::string& version, bool verifyAll) {
        UpdateJob job;
        job.dataFolder = data;
        job.folder = folder;
        job.manifestBytes = ReadAll(box.Join("www/" + version + "/manifest.xml"));
        for (const ManifestPiece& piece : ReadGameManifest(job.manifestBytes).pieces) {
            job.pieceUrls.push_back(server.Url("/" + version + "/" + piece.name));
        }
        job.verifyAll = verifyAll;
        return RunUpdate(job);
    }

    GameManifest Manifest(const std::string& version) {
        return ReadGameManifest(ReadAll(box.Join("www/" + version + "/manifest.xml")));
    }

    // Members are initialised in the order they are declared, and the ones below take their paths
    // from box, so it has to come first. They are destroyed in reverse, so the server goes before
    // the sandbox.
    Sandbox box;
    std::string data = box.Join("data");
    std::string folder = box.Join("download");
    NginxFileServer server{box.Join("www")};
};

// One chain of runs on the same folders: install 1, damage and heal it, update to 2, return to 1.
// Each step starts from the state the one before left, so steps can't be reordered or dropped
// without changing what the later ones prove.
TEST_F(PackedUpdate, InstallVerifyHealUpdateAndRollBackEndByteIdentical) {
    ASSERT_EQ(Run("1", false).outcome, UpdateOutcome::Done);
    ExpectSameTree(box.Join("one"), fs::path(folder) / kGame);
    const auto clean = VerifyInstalled(data, {});
    ASSERT_TRUE(clean);
    // std::count returns a signed number, hence the cast of the size. Every listed state has to be
    // Intact.
    EXPECT_EQ(std::count(clean->begin(), clean->end(), FileState::Intact),
              static_cast<long>(clean->size()));

    // One file damaged, one deleted: healed, and only they are fetched.
    const std::string damaged = folder + "/" + kGame + "/paks/big1.pak";
    // Opening for both reading and writing does not truncate, so this replaces the first byte and
    // leaves the file's size as it was.
    std::fstream(damaged, std::ios::in | std::ios::out | std::ios::binary).put('!');
    fs::remove(folder + "/" + kGame + "/data/5/5/file5.txt");
    const UpdateResult heal = Run("1", true);
    ASSERT_EQ(heal.outcome, UpdateOutcome::Done) << heal.message;
    EXPECT_EQ(heal.members, 2u);
    ExpectSameTree(box.Join("one"), fs::path(folder) / kGame);

    // 1 -> 2: only the members that differ, about their compressed size.
    const GameManifest one = Manifest("1");
    const GameManifest two = Manifest("2");
    std::map<std::string, Sha256Digest> before;
    for (const ManifestMember& member : one.members) {
        before[member.path] = member.sha256;
    }
    uint64_t changed = 0;
    size_t changedMembers = 0;
    for (const ManifestMember& member : two.members) {
        const auto found = before.find(member.path);
        // A member counts when its path is new or its digest differs; files gone from version 2
        // add nothing. MakeVersionTwo's edits come to 150 small files plus big2.pak, added.txt and
        // start.sh, 153 in all.
        if (found == before.end() || found->second != member.sha256) {
            changed += member.compressedSize;
            ++changedMembers;
        }
    }
    // The counter already includes the install and the heal, so only the difference across the
    // update is compared.
    const uint64_t served = server.BodyBytes();
    const UpdateResult update = Run("2", false);
    ASSERT_EQ(update.outcome, UpdateOutcome::Done) << update.message;
    ExpectSameTree(box.Join("two"), fs::path(folder) / kGame);
    EXPECT_EQ(update.members, changedMembers);
    EXPECT_EQ(server.BodyBytes() - served, update.fetchedBytes);
    // Allows a tenth on top of the members' compressed bytes: 2,000,000 changed bytes permit up to
    // 2,200,000 fetched.
    EXPECT_LE(update.fetchedBytes, changed + changed / 10);
    std::printf("update 1 -> 2: %zu of %zu members, %llu bytes fetched for %llu changed\n",
                update.members, two.members.size(),
                static_cast<unsigned long long>(update.fetchedBytes),
                static_cast<unsigned long long>(changed));

    // Back to 1, which does not update from 2: every member again.
    const UpdateResult rollback = Run("1", false);
    ASSERT_EQ(rollback.outcome, UpdateOutcome::Done) << rollback.message;
    EXPECT_EQ(rollback.members, one.members.size());
    ExpectSameTree(box.Join("one"), fs::path(folder) / kGame);
    // The record has to follow the folder back to version 1, not stay at the newest version
    // installed.
    EXPECT_EQ(LoadInstallRecord(data)->manifest.version, "1");
}

}  // namespace
}  // namespace test
