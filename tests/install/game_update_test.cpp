// Install, verify, heal and update through the engine against nginx.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "config/game_config.h"
#include "install/install_fixture.h"
#include "install/install_record.h"
#include "install/manifest_fetch.h"
#include "install/update_journal.h"

namespace test {
namespace {

namespace fs = std::filesystem;

// Changes one bit of the byte at the offset and leaves the file's length alone, so only a check of
// the content can notice. The offset must lie inside the file: past the end the read fails, the
// stream stays in its failed state and nothing is written.
void FlipByte(const std::string& path, uint64_t offset) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(static_cast<std::streamoff>(offset));
    const char byte = static_cast<char>(file.get() ^ 0x20);
    // Reading moved the position on by one, and a file stream needs a seek between a read and a
    // write.
    file.seekp(static_cast<std::streamoff>(offset));
    file.put(byte);
}

// Counts the log lines that contain the text, each line once however often it occurs there.
// Callers put the version's folder in the text, as in "/2/game.zip.001", to keep the versions'
// pieces apart. The log also holds earlier requests, so a test takes the count before and after
// and compares.
size_t RequestsFor(const NginxFileServer& server, const std::string& piece) {
    size_t count = 0;
    for (const std::string& line : server.Requests()) {
        count += line.find(piece) != std::string::npos;
    }
    return count;
}

// Derives the second version from SmallGame by position, so the order of that list matters here.
// The erase comes after the edits by index because it moves the later entries down by one; the
// readme stays first, which the flipped-byte test relies on.
std::vector<GameFile> VersionTwo() {
    std::vector<GameFile> files = SmallGame();
    files[0].content = "Read me, version two.\n";  // changed
    files[2].mode = 0600;                          // only its mode
    files.erase(files.begin() + 3);                // removed (2.map)
    files.push_back({"Game/data/levels/3.map", std::string(5000, 'c'), 0644, true});  // added
    files.push_back({"Game/new/folder/file.txt", "in a new folder", 0644, true});
    return files;
}

TEST(GameUpdate, AFreshInstallVerifiesCleanAndIsRecorded) {
    InstallFixture fixture;
    fixture.Publish("1", SmallGame());
    const UpdateResult result = fixture.Run("1");
    ASSERT_EQ(result.outcome, UpdateOutcome::Done) << result.message;
    ExpectTree(fixture.Folder(), SmallGame());
    const std::optional<InstallRecord> record = LoadInstallRecord(fixture.Data());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->manifest.version, "1");
    EXPECT_EQ(record->folder, fixture.Folder());
    EXPECT_FALSE(fs::exists(StagingFolder(fixture.Folder())));

    // Progress may never go back or pass its total, and must end at the sum of the content sizes,
    // which is worked out separately below.
    uint64_t last = 0;
    VerifyOptions options;
    options.progress = [&last](uint64_t done, uint64_t total) {
        EXPECT_GE(done, last);
        EXPECT_LE(done, total);
        last = done;
    };
    const auto states = VerifyInstalled(fixture.Data(), options);
    ASSERT_TRUE(states);
    EXPECT_EQ(*states, std::vector<FileState>(SmallGame().size(), FileState::Intact));
    uint64_t total = 0;
    for (const GameFile& file : SmallGame()) {
        total += file.content.size();
    }
    EXPECT_EQ(last, total);
}

// Damages three members in three ways: a flipped byte, a removed file and a link in place of a
// file. The heal must fetch exactly those three, and leave alone both a file the manifest does not
// list and the file the link points to.
TEST(GameUpdate, AHealFetchesOnlyTheDamagedAndMissingFilesAndKeepsThePlayersOwn) {
    InstallFixture fixture;
    fixture.Publish("1", SmallGame());
    ASSERT_EQ(fixture.Run("1").outcome, UpdateOutcome::Done);
    FlipByte(fixture.Installed("Game/data/music.ogg"), 100000);
    fs::remove(fixture.Installed("Game/readme.txt"));
    // If the heal wrote through the link instead of replacing it, this file's text would change;
    // the last check of the test looks for that.
    const std::string outside = fixture.Box().WriteFile("outside.txt", "not the game's");
    fs::remove(fixture.Installed("Game/data/levels/1.map"));
    fs::create_symlink(outside, fixture.Installed("Game/data/levels/1.map"));
    const std::string save = fixture.Box().WriteFile("download/Game/saves/slot1.sav", "my save");

    const auto states = VerifyInstalled(fixture.Data(), {});
    ASSERT_TRUE(states);
    // The indices are positions in SmallGame: 0 is the readme, 2 is 1.map and 5 is music.ogg.
    // Member 1 was not touched and serves as the control.
    EXPECT_EQ((*states)[0], FileState::Missing);
    EXPECT_EQ((*states)[2], FileState::Damaged);  // a link in its place
    EXPECT_EQ((*states)[5], FileState::Damaged);
    EXPECT_EQ((*states)[1], FileState::Intact);

    const UpdateResult result = fixture.Run("1", true);
    ASSERT_EQ(result.outcome, UpdateOutcome::Done) << result.message;
    EXPECT_EQ(result.members, 3u);
    ExpectTree(fixture.Folder(), SmallGame(), {"Game/saves/slot1.sav"});
    EXPECT_EQ(ReadOr(save), "my save");
    EXPECT_EQ(ReadOr(outside), "not the game's");
}

TEST(GameUpdate, AnUpdateFetchesOnlyWhatChangedAndRemovesOnlyWhatTheOldVersionInstalled) {
    InstallFixture fixture;
    fixture.Publish("1", SmallGame());
    const PublishedGame& two = fixture.Publish("2", VersionTwo());
    ASSERT_EQ(fixture.Run("1").outcome, UpdateOutcome::Done);
    // This file sits in the same folder as 2.map, which the update removes. It must survive, so
    // removal has to go by what the old version installed and not by what the new manifest leaves
    // out.
    fixture.Box().WriteFile("download/Game/data/levels/custom.map", "the player's level");
    // Taken after the first install, so that the difference below covers the update's traffic
    // alone.
    const uint64_t before = fixture.Server().BodyBytes();

    const UpdateResult result = fixture.Run("2");
    ASSERT_EQ(result.outcome, UpdateOutcome::Done) << result.message;
    ExpectTree(fixture.Folder(), VersionTwo(), {"Game/data/levels/custom.map"});
    EXPECT_FALSE(fs::exists(fixture.Installed("Game/data/levels/2.map")));
    EXPECT_EQ(LoadInstallRecord(fixture.Data())->manifest.version, "2");

    // Adds up the compressed sizes of the three members whose content is new: the readme, 3.map
    // and new/folder/file.txt. 1.map changed only its mode and is left out, since a new mode needs
    // no download.
    uint64_t changed = 0;
    for (const ManifestMember& member : two.manifest.members) {
        if (member.path == "Game/readme.txt" || member.path.find("3.map") != std::string::npos ||
            member.path.find("new/") != std::string::npos) {
            changed += member.compressedSize;
        }
    }
    EXPECT_EQ(result.members, 3u);
    EXPECT_EQ(result.fetchedBytes, fixture.Server().BodyBytes() - before);
    // The ranges may take in a little more than the members' own data; 1024 bytes are allowed for
    // that in total.
    EXPECT_LE(result.fetchedBytes, changed + 2 * 512);
}

// The files are the same as in the update above, where three members were enough. Here the
// published version does not list the installed one as its starting point, so unchanged members
// count as fetched too.
TEST(GameUpdate, AVersionThatDoesNotUpdateTheInstalledOneFetchesEveryMember) {
    InstallFixture fixture;
    fixture.Publish("1", SmallGame());
    fixture.Publish("3", VersionTwo());  // updates from 2 only
    ASSERT_EQ(fixture.Run("1").outcome, UpdateOutcome::Done);
    const UpdateResult result = fixture.Run("3");
    ASSERT_EQ(result.outcome, UpdateOutcome::Done) << result.message;
    EXPECT_EQ(result.members, VersionTwo().size());
    ExpectTree(fixture.Folder(), VersionTwo());
}

TEST(GameUpdate, TheManifestIsFetchedAsTheConfigurationDescribesItOrNotAtAll) {
    InstallFixture fixture;
    const PublishedGame& one = fixture.Publish("1", SmallGame());
    const wxString url = wxString::FromUTF8(fixture.Server().Url("/1/manifest.xml"));
    const wxString size = wxString::Format("%zu", one.manifestBytes.size());
    const wxString sha256 = Sha256Hex(Sha256Of(one.manifestBytes));
    // The sound description must be accepted first. Each refused entry below then differs from it
    // in a single field, so the refusal can be put down to that field.
    EXPECT_EQ(FetchManifest({url, sha256, size}), one.manifestBytes);
    const wxString shorter = wxString::Format("%zu", one.manifestBytes.size() - 1);
    const wxString longer = wxString::Format("%zu", one.manifestBytes.size() + 1);
    // The size is a text that must be a whole positive number and match the bytes exactly, so one
    // less and one more both fail. The hash must be written in lower case: the same digest in
    // capitals is refused.
    const ManifestInfo refused[] = {
        {url, Sha256Hex(Sha256Of("another")), size},
        {url, sha256, shorter},
        {url, sha256, longer},
        {url, sha256, "0"},
        {url, sha256, "12x"},
        {url, sha256.Upper(), size},
        {wxString::FromUTF8(fixture.Server().Url("/1/none.xml")), sha256, size},
        {"file:///etc/passwd", sha256, size},
    };
    for (const ManifestInfo& info : refused) {
        SCOPED_TRACE(std::string(info.url.utf8_str()) + " " + std::string(info.size.utf8_str()));
        EXPECT_THROW(FetchManifest(info), std::runtime_error);
    }
}

TEST(GameUpdate, AFlippedByteOnTheServerIsFetchedOnceMoreThenRefusedWithNothingChanged) {
    InstallFixture fixture;
    fixture.Publish("1", SmallGame());
    const PublishedGame& two = fixture.Publish("2", VersionTwo());
    ASSERT_EQ(fixture.Run("1").outcome, UpdateOutcome::Done);
    const ManifestMember& readme = two.manifest.members[0];
    // Offsets count through the pieces laid end to end, so for this member in the first piece the
    // offset is also a position in that piece's file. The flip comes after publishing, so the
    // manifest still carries the hash of the sound bytes.
    FlipByte(two.pieceFiles[0], readme.offset + 2);
    fixture.Server();
    const size_t before = RequestsFor(fixture.Server(), "/2/game.zip.001");

    const UpdateResult result = fixture.Run("2");
    EXPECT_EQ(result.outcome, UpdateOutcome::Damaged);
    EXPECT_NE(result.message.find("Game/readme.txt"), std::string::npos) << result.message;
    // Its run of neighbours once, then it alone.
    EXPECT_EQ(RequestsFor(fixture.Server(), "/2/game.zip.001") - before, 2u);
    ExpectTree(fixture.Folder(), SmallGame());
    EXPECT_EQ(LoadInstallRecord(fixture.Data())->manifest.version, "1");
    EXPECT_FALSE(fs::exists(StagingFolder(fixture.Folder())));
}

// A server that will not serve what the manifest says: each fails the update
// before anything changes, and no more than a range's bytes are taken in.
TEST(GameUpdate, ServersThatDoNotServeTheRangesFailWithNothingChanged) {
    struct Case {
        const char* name;
        void (*spoil)(const std::string& piece);
    };
    // Lengthening a piece leaves every byte the manifest asks for in place, so that case can fail
    // only because the piece's total length is wrong.
    const Case cases[] = {
        {"pieces missing", [](const std::string& piece) { fs::remove(piece); }},
        {"pieces cut short", [](const std::string& piece) { fs::resize_file(piece, 1000); }},
        {"pieces longer",
         [](const std::string& piece) { std::ofstream(piece, std::ios::app) << "x"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case spoils files on disk, so it needs a fixture of its own. Version 1 is installed
        // before the spoiling, which touches only version 2's pieces.
        InstallFixture fixture;
        fixture.Publish("1", SmallGame());
        const PublishedGame& two = fixture.Publish("2", VersionTwo());
        ASSERT_EQ(fixture.Run("1").outcome, UpdateOutcome::Done);
        for (const std::string& piece : two.pieceFiles) {
            c.spoil(piece);
        }
        const UpdateResult result = fixture.Run("2", true);
        EXPECT_EQ(result.outcome, UpdateOutcome::Failed) << result.message;
        ExpectTree(fixture.Folder(), SmallGame());
        EXPECT_FALSE(fs::exists(StagingFolder(fixture.Folder())));
    }
}

TEST(GameUpdate, AServerThatIgnoresRangesIsRefusedAfterItsFirstBytes) {
    InstallFixture fixture;
    const PublishedGame& one = fixture.Publish("1", SmallGame());
    // Serves the same folder as the fixture's server but without range support, so the bytes on
    // offer are sound and only the way of answering differs. Declared after the fixture, it is
    // destroyed before the folder it serves.
    NginxFileServer wholeFiles(fixture.Box().Join("www"), false);
    ASSERT_TRUE(wholeFiles.Started());
    UpdateJob job = fixture.Job("1");
    job.pieceUrls = PieceUrls(one, wholeFiles.Url("/1"));
    const UpdateResult result = RunUpdate(job);
    EXPECT_EQ(result.outcome, UpdateOutcome::Failed);
    // A refused answer adds nothing to the count, and as nothing was installed before, there must
    // be neither a record nor a file afterwards.
    EXPECT_EQ(result.fetchedBytes, 0u);
    EXPECT_FALSE(LoadInstallRecord(fixture.Data()));
    ExpectTree(fixture.Folder(), {});
}

// Manifests that lie: each is refused with the installed version untouched
// and nothing written outside the download folder.
TEST(GameUpdate, HostileManifestsAreRefusedWithNothingChanged) {
    struct Case {
        const char* name;
        const char* from;  // a text of the sound manifest
        const char* to;
        UpdateOutcome outcome;
    };
    // Three of the edits put digits in front of an existing value: a count of 7 would become 17.
    // Failed is expected where the manifest itself is unacceptable, Damaged where it reads well
    // but the fetched bytes do not match it.
    const Case cases[] = {
        {"a path leaving the folder", "path=\"Game/readme.txt\"", "path=\"../evil.txt\"",
         UpdateOutcome::Failed},
        {"an absolute path", "path=\"Game/readme.txt\"", "path=\"/tmp/evil.txt\"",
         UpdateOutcome::Failed},
        {"a count that lies", "members=\"", "members=\"1", UpdateOutcome::Failed},
        {"a range outside the pieces", "offset=\"", "offset=\"99999999", UpdateOutcome::Failed},
        {"a hash the bytes do not have", "sha256=\"", "sha256=\"0", UpdateOutcome::Damaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallFixture fixture;
        fixture.Publish("1", SmallGame());
        fixture.Publish("2", VersionTwo());
        ASSERT_EQ(fixture.Run("1").outcome, UpdateOutcome::Done);
        UpdateJob job = fixture.Job("2");
        // The first member's text; a hash keeps its length.
        const size_t member = job.manifestBytes.find("<member");
        // The count stands ahead of the first member element, so it is searched for from the
        // start. The other texts are searched for from that element on, so that a like-named
        // attribute before it is not changed instead.
        size_t at =
            job.manifestBytes.find(c.from, std::string(c.from) == "members=\"" ? 0 : member);
        ASSERT_NE(at, std::string::npos);
        job.manifestBytes.replace(at, std::strlen(c.from), c.to);
        if (c.outcome == UpdateOutcome::Damaged) {
            // Drops the hash's old first digit to make up for the 0 put before it. The hash stays
            // well formed, so the refusal has to come from comparing it with the bytes.
            job.manifestBytes.erase(at + std::strlen(c.to), 1);
        }
        const UpdateResult result = RunUpdate(job);
        EXPECT_EQ(result.outcome, c.outcome) << result.message;
        ExpectTree(fixture.Folder(), SmallGame());
        // The install folder lies directly in the sandbox, so a path starting with "../" would
        // have put the file here.
        EXPECT_FALSE(fs::exists(fixture.Box().Join("evil.txt")));
        EXPECT_FALSE(fs::exists("/tmp/evil.txt"));
        EXPECT_EQ(LoadInstallRecord(fixture.Data())->manifest.version, "1");
    }
}

}  // namespace
}  // namespace test
