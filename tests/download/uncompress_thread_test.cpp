/*
 * Runs UncompressThread on real archives in a sandbox folder and checks the files left on disk,
 * the notices sent and the lines logged. Start builds the worker around the fixture's sink, worker
 * pointer and guard, and the pointer turning null under that guard is the sign that the worker has
 * ended. Threader objects made from the same pointer and guard run, pause and stop it. Tests that
 * need a stop at a fixed place arm the sink before Start, so that the worker is held on a notice
 * until PauseWhileHeld has asked for the pause. Derived fixtures send split and damaged archives
 * down the same path.
 */
#ifndef _WIN32
#include <sys/mount.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "download/uncompress_thread.h"
#include "download/worker_events.h"
#include "download/worker_fixtures.h"
#include "kiln/errors.h"
#include "support/sandbox.h"

namespace {

using enum StatusKind;

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Looks at the name itself without following a link, so a dangling link counts as existing and
// cannot hide behind a missing target.
bool Exists(const std::string& path) {
    return fs::exists(fs::symlink_status(path));
}

#ifndef _WIN32
// Follows links and returns 0 when stat fails. The mask keeps the setuid, setgid and sticky bits
// beside the nine permission bits, so a special bit that survived extraction would break a
// comparison with 0755.
mode_t ModeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}
#endif

class ExtractionTest : public testing::Test {
  protected:
    // The worker holds the addresses of sink, worker and guard, so it must have ended before the
    // fixture's members are destroyed. A test that returned early on a failed assertion may leave
    // it running or paused; Stop is asked for only in that case.
    void TearDown() override {
        if (Pointer() != nullptr) {
            Threader(&worker, &guard).Stop();
        }
        EXPECT_TRUE(test::WaitFor([this] { return Pointer() == nullptr; }, 30s));
    }

    // Reads the pointer under the guard because it is cleared while the test's thread is looking.
    // The callers only compare the result with null: once the lock is gone the worker may end, so
    // the copy must not be dereferenced.
    UncompressThread* Pointer() {
        wxCriticalSectionLocker lock(guard);
        return worker;
    }

    std::string Game(const std::string& relative) const { return folder + "/" + relative; }

    // delay: time between construction and start (past it, the first block
    // written passes the notice gate).
    void Start(const std::vector<std::string>& archives, std::chrono::milliseconds delay = 0ms) {
        std::vector<wxString> names;
        for (const std::string& archive : archives) {
            names.push_back(wxString::FromUTF8(archive));
        }
        // The test neither deletes the worker nor resets the pointer; both WaitEnd and TearDown
        // rely on the pointer being cleared from the worker's side.
        worker = new UncompressThread(names, &sink, &worker, &guard, "Unpacking",
                                      wxString::FromUTF8(folder));
        std::this_thread::sleep_for(delay);
        // A failed assertion here leaves Start only, not the test that called it, which goes on to
        // its own wait.
        ASSERT_TRUE(Threader(&worker, &guard).Run());
    }

    // Returns false if the worker is still there after 60 seconds. Tests read the sink straight
    // after this, so the closing notice has to be recorded before the pointer turns null.
    bool WaitEnd() {
        return test::WaitFor([this] { return Pointer() == nullptr; }, 60s);
    }

    // With the worker held on the notice that HoldOn named, asks for a pause
    // and lets it go: it parks at its first pause point after that notice.
    // The request returns at once, so it is in before the worker moves on.
    bool PauseWhileHeld() {
        // Without a notice to hold there is nothing to release, so a timeout goes back to the test
        // as a failure.
        if (!sink.WaitHeld()) {
            return false;
        }
        const bool paused = Threader(&worker, &guard).Pause();
        sink.Release();
        return paused;
    }

    // Takes a fresh copy of the sink's notices and returns a reference into it, valid until
    // notices is next assigned. At least one notice must have arrived, since back() on an empty
    // vector is undefined.
    const test::EventSink::Notice& Last() {
        notices = sink.Notices();
        return notices.back();
    }

    // Declared ahead of folder, whose initializer already uses it; members are built in the order
    // of their declaration.
    test::Sandbox box;
    std::string folder = [this] {
        fs::create_directories(box.Join("game"));
        return box.Join("game");
    }();
    test::LogCapture log;
    test::EventSink sink;
    wxCriticalSection guard;
    UncompressThread* worker = nullptr;
    // Keeps the copied notices alive for the references that Last returns.
    std::vector<test::EventSink::Notice> notices;
};

TEST_F(ExtractionTest, NestedEntriesLandInTheirFoldersAndTheArchiveGoes) {
    // 3 << 20 is 3145728 bytes; with the five of "hello" the byte total expected below is 3145733,
    // as the folder and the empty file add nothing.
    const std::string big = test::Pattern(0, 3 << 20);
    const std::string archive = Game("game.zip");
    ASSERT_TRUE(test::MakeZip(archive, {{"data/maps/a.bin", big},
                                        {"readme.txt", "hello", std::nullopt, false},
                                        {"data/empty/", ""},
                                        {"data/maps/zero.bin", ""}}));
    // The delay gets the first written block past the notice gate, so that at least one progress
    // notice comes between the start and the end.
    Start({archive}, 250ms);
    ASSERT_TRUE(WaitEnd());

    EXPECT_EQ(test::Sandbox::ReadFile(Game("data/maps/a.bin")), big);
    EXPECT_EQ(test::Sandbox::ReadFile(Game("readme.txt")), "hello");
    EXPECT_TRUE(fs::is_directory(Game("data/empty")));
    EXPECT_TRUE(Exists(Game("data/maps/zero.bin")));
    EXPECT_FALSE(Exists(archive));

    notices = sink.Notices();
    ASSERT_GE(notices.size(), 3u);
    EXPECT_EQ(notices.front().id, ID_EXTRACT_STATUS);
    EXPECT_EQ(notices.front().status.kind, ExtractStarted);
    EXPECT_EQ(notices.front().status.text, "Unpacking");
    // The start notice still has a total of 0; the first progress notice is where the real total
    // must appear.
    EXPECT_EQ(notices.front().status.totalBytes, 0u);
    EXPECT_EQ(notices[1].status.kind, ExtractProgress);
    EXPECT_EQ(notices[1].status.totalBytes, big.size() + 5);
    EXPECT_EQ(notices.back().id, ID_EXTRACT_COMPLETE);
    EXPECT_EQ(notices.back().status.kind, ExtractDone);
    EXPECT_TRUE(notices.back().status.failureKey.empty());
    EXPECT_EQ(notices.back().status.doneBytes, big.size() + 5);
}

struct Split {
    const char* first;  // the name of the first piece
    int pieces;
};

class SplitArchives : public ExtractionTest, public testing::WithParamInterface<Split> {};

TEST_P(SplitArchives, PiecesAreJoinedExtractedAndRemoved) {
    const Split split = GetParam();
    const std::string whole = box.Join("whole.zip");
    const std::string content = test::Pattern(7, 500000);
    ASSERT_TRUE(test::MakeZip(
        whole, {{"bin/data.pak", content, std::nullopt, false}, {"note.txt", "joined"}}));
    const std::string bytes = test::Sandbox::ReadFile(whole);
    const std::string first = Game(split.first);
    // Cuts the three digits and keeps the dot: "GAME.ZIP.001" becomes "GAME.ZIP.", to which each
    // piece's number is added.
    const std::string stem = first.substr(0, first.size() - 3);
    // The extra byte makes the pieces cover the whole archive despite the integer division. Ten
    // bytes in three pieces would give a step of 4 and pieces of 4, 4 and 2; with a single piece,
    // substr simply ends at the last byte.
    const size_t step = bytes.size() / split.pieces + 1;
    std::vector<std::string> pieces;
    for (int n = 0; n < split.pieces; ++n) {
        char number[16];
        std::snprintf(number, sizeof(number), "%03d", n + 1);
        pieces.push_back(stem + number);
        // WriteFile is given a path relative to the sandbox, such as "game/game.zip.001", so the
        // absolute piece name is converted first.
        box.WriteFile(fs::relative(pieces.back(), box.Path()).generic_string(),
                      bytes.substr(n * step, step));
    }
    // Only the first piece is named; the worker has to find the others from it.
    Start({first});
    ASSERT_TRUE(WaitEnd());
    EXPECT_EQ(test::Sandbox::ReadFile(Game("bin/data.pak")), content);
    EXPECT_EQ(test::Sandbox::ReadFile(Game("note.txt")), "joined");
    for (const std::string& piece : pieces) {
        EXPECT_FALSE(Exists(piece)) << piece;
    }
    EXPECT_TRUE(Last().status.failureKey.empty());
}

// Covers a name in capitals and a set of one piece, which must still be treated as a split
// archive.
INSTANTIATE_TEST_SUITE_P(Names, SplitArchives,
                         testing::Values(Split{"game.zip.001", 3}, Split{"GAME.ZIP.001", 3},
                                         Split{"solo.zip.001", 1}));

TEST_F(ExtractionTest, EntriesThatLeaveTheArchiveFolderAreNeverWritten) {
    const std::string archive = Game("hostile.zip");
    const std::string absolute = box.Join("absolute.txt");
    // The first four entries lead out of the folder, the one with a backslash on every system.
    // "a/../inside.txt" also contains "..", but resolves to a place inside and must be written, so
    // a plain search for ".." would be too strict.
    ASSERT_TRUE(test::MakeZip(archive, {{"../evil.txt", "x"},
                                        {absolute, "x"},
                                        {"a/../../climb.txt", "x"},
                                        {"..\\back.txt", "x"},
                                        {"a/../inside.txt", "fine"},
                                        {"good/ok.txt", "ok"}}));
    Start({archive});
    ASSERT_TRUE(WaitEnd());
    EXPECT_FALSE(Exists(box.Join("evil.txt")));
    EXPECT_FALSE(Exists(absolute));
    EXPECT_FALSE(Exists(box.Join("climb.txt")));
    EXPECT_FALSE(Exists(box.Join("back.txt")));
    EXPECT_EQ(test::Sandbox::ReadFile(Game("inside.txt")), "fine");
    EXPECT_EQ(test::Sandbox::ReadFile(Game("good/ok.txt")), "ok");
    int refused = 0;
    for (const std::string& line : log.Lines()) {
        // The comparison adds 1 for each matching line and 0 for the rest.
        refused += line.find("Refused entry outside the archive's folder") != std::string::npos;
    }
    EXPECT_EQ(refused, 4);
    // Refused entries do not keep the good ones from being written, but they make the run a
    // failure, and a failed run keeps its archive.
    EXPECT_TRUE(Exists(archive));
    EXPECT_EQ(Last().status.failureKey, "E_UNEXPECTED");
}

TEST_F(ExtractionTest, UnixPermissionsAreRestoredWithoutSpecialBits) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows files have no mode bits and here no symbolic links";
#else
    // The umask belongs to the whole process. Fixing it at 022 makes the entry without a mode
    // predictable: 0666 less 022 is 0644. The old value is put back once the worker has ended.
    const mode_t mask = ::umask(022);
    const std::string archive = Game("unix.zip");
    // 04755 carries the setuid bit, which must be dropped, and 0120777 marks a symbolic link whose
    // content is its target. The folder "tools/" is read-only and comes before "tools/run", so its
    // mode must not get in the way of writing the file inside it.
    ASSERT_TRUE(test::MakeZip(archive, {{"bin/game", "#!/bin/sh\n", 04755u},
                                        {"data/readonly.txt", "r", 0444u},
                                        {"tools/", "", 0555u},
                                        {"tools/run", "t", 0700u},
                                        {"plain.txt", "p"},
                                        {"link", "bin/game", 0120777u}}));
    Start({archive});
    ASSERT_TRUE(WaitEnd());
    ::umask(mask);
    EXPECT_EQ(ModeOf(Game("bin/game")), 0755u);
    EXPECT_EQ(ModeOf(Game("data/readonly.txt")), 0444u);
    EXPECT_EQ(ModeOf(Game("tools/run")), 0700u);
    EXPECT_EQ(ModeOf(Game("plain.txt")), 0644u);
    // A link entry that stays inside the folder becomes that link.
    EXPECT_TRUE(fs::is_symlink(Game("link")));
    EXPECT_EQ(fs::read_symlink(Game("link")), "bin/game");
    EXPECT_TRUE(Last().status.failureKey.empty());
#endif
}

struct Damage {
    // Becomes the end of the test's name, so it has to be unique and made of letters and digits.
    const char* name;
    // Turns the good archive at path (made of "one.bin" stored and "sub/two.bin"
    // deflated, both the pattern) into a bad one, or prepares the folder.
    void (*spoil)(const std::string& path, const std::string& folder);
    std::vector<std::string> anyOf;  // at least one of these lines is logged
    const char* key = "E_UNEXPECTED";
};

// Changes one byte, offset bytes past the first match of marker, and leaves the file's length
// alone. XOR with a nonzero value is sure to alter the byte. The marker must occur uncompressed,
// and the offset must stay within the file.
void Flip(const std::string& path, const std::string& marker, size_t offset) {
    std::string bytes = test::Sandbox::ReadFile(path);
    const size_t at = bytes.find(marker);
    ASSERT_NE(at, std::string::npos);
    bytes[at + offset] ^= 0x55;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

const std::string kContent = test::Pattern(3, 200000);

class DamagedArchives : public ExtractionTest, public testing::WithParamInterface<Damage> {};

TEST_P(DamagedArchives, AreKeptAndTheCompleteNoticeSaysSo) {
    const Damage damage = GetParam();
    const std::string archive = Game("damaged.zip");
    ASSERT_TRUE(test::MakeZip(
        archive, {{"one.bin", kContent, std::nullopt, false}, {"sub/two.bin", kContent}}));
    damage.spoil(archive, folder);
    // Read after the damage is done, so the later comparison shows that the worker itself left the
    // archive alone.
    const std::string before = test::Sandbox::ReadFile(archive);
    Start({archive});
    ASSERT_TRUE(WaitEnd());
    EXPECT_EQ(test::Sandbox::ReadFile(archive), before);
    EXPECT_EQ(Last().id, ID_EXTRACT_COMPLETE);
    EXPECT_EQ(Last().status.failureKey, damage.key);
    bool logged = false;
    for (const std::string& text : damage.anyOf) {
        logged = logged || log.Contains(text);
    }
    EXPECT_TRUE(logged);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DamagedArchives,
    testing::Values(
        Damage{"NotAZip",
               [](const std::string& path, const std::string&) {
                   std::ofstream(path, std::ios::trunc) << "not an archive at all";
               },
               {"Fail to open compressed file for extract"}},
        Damage{"StoredBytesChanged",
               [](const std::string& path, const std::string&) { Flip(path, kContent, 1000); },
               {"Checksum mismatch in compressed file : one.bin"}},
        Damage{"DeflatedBytesChanged",
               [](const std::string& path, const std::string&) {
                   std::string bytes = test::Sandbox::ReadFile(path);
                   // The first "two.bin" is the name in the entry's own header. Adding 7 passes
                   // the name and 200 more lands in the deflated data. Such damage may stop the
                   // decoder or merely yield wrong bytes, hence two accepted messages.
                   const size_t at = bytes.find("two.bin") + 7 + 200;
                   bytes[at] ^= 0x55;
                   bytes[at + 1] ^= 0x55;
                   std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
               },
               {"Fail to read file in compressed file : sub/two.bin",
                "Checksum mismatch in compressed file : sub/two.bin"}},
        Damage{"TargetIsAFolder",
               [](const std::string&, const std::string& folder) {
                   // A folder already bears the name of the file to be written, so creating the
                   // file fails.
                   fs::create_directories(folder + "/sub/two.bin");
               },
               {"Can't create file on extracting"}},
        Damage{"FolderIsAFile",
               [](const std::string&, const std::string& folder) {
                   // Here a plain file takes the name that the entry needs for its parent folder.
                   std::ofstream(folder + "/sub") << "in the way";
               },
               {"Failed to make directory for extract"}},
        // Intact, but in a method the extractor does not read.
        Damage{
            "MethodNotRead",
            [](const std::string& path, const std::string&) {
                // Replaces the whole archive with a new one, in which only the method number of
                // the second entry is changed. The failure key differs from the other cases, so
                // the window can tell an unsupported archive from a broken one.
                test::RawMember packed = test::Member("sub/two.bin", kContent);
                packed.method = 12;
                const std::string bytes = test::RawZip({test::Member("one.bin", kContent), packed});
                std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
            },
            {"Unsupported compression method 12 in compressed file : sub/two.bin"},
            "E_UNSUPPORTED"}),
    [](const testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

TEST_F(ExtractionTest, AnArchiveOutsideTheDownloadFolderIsNeverTouched) {
    const std::string outside = box.Join("outside.zip");
    ASSERT_TRUE(test::MakeZip(outside, {{"file.txt", "x"}}));
    // The path starts with the download folder's text and yet resolves outside it, so comparing
    // prefixes without resolving ".." would let it through.
    Start({Game("../outside.zip")});
    ASSERT_TRUE(WaitEnd());
    EXPECT_TRUE(Exists(outside));
    EXPECT_FALSE(Exists(box.Join("file.txt")));
    EXPECT_TRUE(log.Contains("Refused archive outside the download folder"));
    EXPECT_EQ(Last().status.failureKey, "E_UNEXPECTED");
}

TEST_F(ExtractionTest, AStopDuringTheJoinLeavesThePiecesToJoinLater) {
    const std::string whole = box.Join("whole.zip");
    ASSERT_TRUE(test::MakeZip(whole, {{"a.txt", test::Pattern(0, 100000)}}));
    const std::string bytes = test::Sandbox::ReadFile(whole);
    const size_t half = bytes.size() / 2;
    box.WriteFile("game/g.zip.001", bytes.substr(0, half));
    box.WriteFile("game/g.zip.002", bytes.substr(half));

    // Set before Start, or the notice could go by before the sink knows to hold it.
    sink.HoldOn(ExtractStarted);
    Start({Game("g.zip.001")});
    ASSERT_TRUE(PauseWhileHeld());
    EXPECT_TRUE(Threader(&worker, &guard).Stop());
    ASSERT_TRUE(Threader(&worker, &guard).WaitForEnd(10s));
    EXPECT_EQ(Last().id, ID_EXTRACT_STOPPED);
    EXPECT_EQ(Last().status.kind, ExtractStopped);
    EXPECT_EQ(sink.Count(ExtractDone), 0);
    // The first piece must have exactly its old bytes: with anything of the second left appended,
    // a later join would build a wrong archive.
    EXPECT_EQ(test::Sandbox::ReadFile(Game("g.zip.001")), bytes.substr(0, half));
    EXPECT_TRUE(Exists(Game("g.zip.002")));

    // A later run picks the pieces up again.
    Start({Game("g.zip.001")});
    ASSERT_TRUE(WaitEnd());
    EXPECT_EQ(test::Sandbox::ReadFile(Game("a.txt")), test::Pattern(0, 100000));
    EXPECT_FALSE(Exists(Game("g.zip.001")));
}

// The worker parks at its first stop point in the archive (joining a plain
// archive has none); a stop there ends it before any entry is written. Stops
// while the helpers write are covered beside ExtractArchive.
TEST_F(ExtractionTest, AStopDuringExtractionSendsStoppedAndNothingMore) {
    std::vector<test::ZipEntry> entries;
    for (int n = 0; n < 6; ++n) {
        entries.push_back({"part" + std::to_string(n) + ".bin", test::Pattern(n, 1 << 20)});
    }
    const std::string archive = Game("large.zip");
    ASSERT_TRUE(test::MakeZip(archive, entries));
    sink.HoldOn(ExtractStarted);
    Start({archive});
    ASSERT_TRUE(PauseWhileHeld());
    // Counted while the worker is parked, so the number cannot grow until the stop, which may add
    // one notice and no more.
    const size_t count = sink.Notices().size();
    EXPECT_TRUE(Threader(&worker, &guard).Stop());
    ASSERT_TRUE(Threader(&worker, &guard).WaitForEnd(10s));
    notices = sink.Notices();
    ASSERT_EQ(notices.size(), count + 1);
    EXPECT_EQ(notices.back().status.kind, ExtractStopped);
    EXPECT_EQ(sink.Count(ExtractProgress), 0);
    EXPECT_EQ(sink.Count(ExtractDone), 0);
    EXPECT_TRUE(Exists(archive));
    for (const test::ZipEntry& entry : entries) {
        EXPECT_FALSE(Exists(Game(entry.name))) << entry.name;
    }
}

// An archive whose entries do not fit fails before it writes anything, is
// kept, and the window is told the disk is full. A real small file system:
// mounting one needs root.
TEST_F(ExtractionTest, EntriesThatDoNotFitOnTheDiskAreNotWritten) {
#ifdef _WIN32
    GTEST_SKIP() << "the small file system is a tmpfs mount, which Windows has not";
#else
    // The user is checked first, so mount is tried only as root. It has to come before the archive
    // is written, because the mount covers whatever the folder held.
    if (::geteuid() != 0 || ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=8m") != 0) {
        GTEST_SKIP() << "needs root to mount a small file system";
    }
    // Unmounts on every way out of the test, a failed assertion included, and before the sandbox
    // is cleaned up. MNT_DETACH lets it go through even while something in the folder is still
    // open.
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{folder};
    const std::string archive = Game("game.zip");
    // 64 << 20 zero bytes are 64 MiB, eight times the file system's size, but they compress so
    // well that the archive itself fits.
    std::ofstream(archive, std::ios::binary)
        << test::RawZip({test::Member("small.txt", "fits"),
                         test::Member("big.bin", std::string(64 << 20, '\0'), true)});
    Start({archive});
    ASSERT_TRUE(WaitEnd());
    EXPECT_EQ(Last().id, ID_EXTRACT_COMPLETE);
    EXPECT_EQ(Last().status.failureKey, "E_DISKFULL");
    EXPECT_TRUE(Exists(archive));
    // This entry would have fitted alone and comes first in the archive; its absence shows that
    // the space is checked for all entries before any is written.
    EXPECT_FALSE(Exists(Game("small.txt")));
    EXPECT_FALSE(Exists(Game("big.bin")));
    EXPECT_TRUE(log.Contains("Not enough free space to extract"));
#endif
}

}  // namespace
