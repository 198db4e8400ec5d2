// What the packer takes from a game folder: names every player's system
// keeps, and files exactly as they were listed, never through a link; and
// what it leaves in the publish folder when a step fails.
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>

#include "pack/pack_tool.h"
#include "support/sandbox.h"
#include "tools/pack/archive_writer.h"
#include "tools/pack/folder_listing.h"
#include "tools/pack/portable_names.h"

namespace {

namespace fs = std::filesystem;

// Turns a refusal into text that the tests can search: the message of the runtime_error, or ""
// when the paths are accepted. An exception of another type passes through and fails the test.
std::string NameFault(const std::vector<std::string>& paths, bool allowNonPortable) {
    try {
        CheckPortableNames(paths, allowNonPortable);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "";
}

struct NameRow {
    const char* name;
    // The offending path comes last, because the test looks for paths.back() in the message. For
    // twins that is the second of the pair, such as "G/A.txt".
    std::vector<std::string> paths;
    const char* fault;   // "" when the names pack
    bool alwaysRefused;  // also with --allow-non-portable
};

class PortableNames : public testing::TestWithParam<NameRow> {};

TEST_P(PortableNames, AreRefusedWithTheirReason) {
    const NameRow& row = GetParam();
    const std::string fault = NameFault(row.paths, false);
    // Accepted names need their own branch: find("") succeeds on any string, so the checks below
    // would let an unexpected refusal pass.
    if (*row.fault == '\0') {
        EXPECT_EQ(fault, "");
        return;
    }
    EXPECT_NE(fault.find(row.fault), std::string::npos) << fault;
    EXPECT_NE(fault.find(row.paths.back()), std::string::npos) << fault;
    // Allowing non-portable names lifts the refusal only where alwaysRefused is false. A colon
    // then gives an empty fault, while a backslash or a control character is still refused.
    EXPECT_EQ(NameFault(row.paths, true).empty(), !row.alwaysRefused);
}

// 2 characters for "G/", 250, 1 for the slash and 8 make 261, one over the limit. The AtTheLimit
// row cuts this to 260, which leaves seven b's and must pack.
const std::string kLong = "G/" + std::string(250, 'a') + "/" + std::string(8, 'b');

// Faults are looked for in each part of a path, not just the last: "dir " and "lpt9" are folders
// here. The first field becomes the test's name, so it has to be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Names, PortableNames,
    testing::Values(
        NameRow{
            "Plain", {"G", "G/bin/start.sh", "G/Ünïcödé/日本語.txt", "G/a b/c-d_e.f"}, "", false},
        NameRow{"Backslash", {"G", "G/a\\b.txt"}, "a backslash", true},
        NameRow{"ControlCharacter", {"G", "G/a\tb"}, "a control character", true},
        NameRow{"Delete", {"G", "G/a\x7f"}, "a control character", true},
        NameRow{"Colon", {"G", "G/save:1.dat"}, "a colon", false},
        NameRow{"TrailingDot", {"G", "G/readme."}, "a trailing dot or space", false},
        NameRow{"TrailingSpace", {"G", "G/dir /x"}, "a trailing dot or space", false},
        NameRow{"DeviceName", {"G", "G/CON"}, "a device name", false},
        NameRow{"DeviceWithExtension", {"G", "G/sub/nul.txt"}, "a device name", false},
        NameRow{"DeviceInAFolder", {"G", "G/lpt9/x"}, "a device name", false},
        NameRow{"LessThan", {"G", "G/a<b"}, "a character Windows forbids", false},
        NameRow{"Question", {"G", "G/why?"}, "a character Windows forbids", false},
        NameRow{"Star", {"G", "G/*"}, "a character Windows forbids", false},
        NameRow{"Quote", {"G", "G/say\"hi\""}, "a character Windows forbids", false},
        NameRow{"Pipe", {"G", "G/a|b"}, "a character Windows forbids", false},
        NameRow{"CaseTwins", {"G", "G/a.txt", "G/A.txt"}, "differs only in letter case", false},
        NameRow{"CaseTwinsBeyondAscii", {"G", "G/Ä", "G/ä"}, "differs only in letter case", false},
        NameRow{"TooLong", {"G", kLong}, "longer than 260 characters", false},
        NameRow{"AtTheLimit", {"G", kLong.substr(0, 260)}, "", false}),
    [](const testing::TestParamInfo<NameRow>& info) { return info.param.name; });

// Runs a shell command as nobody when the tests run as root (as CI does), so
// that the one who swaps files is not the one who packs.
int AsOtherUser(const std::string& command) {
    // Without root or without setpriv the prefix is empty, and the command runs as the current
    // user.
    const std::string prefix = ::geteuid() == 0 && ::access("/usr/bin/setpriv", X_OK) == 0
                                   ? "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups "
                                   : "";
    // The command is put between single quotes, so it must not contain one itself; the rows below
    // use double quotes. The result is the status from system, 0 on success.
    return std::system((prefix + "sh -c '" + command + "'").c_str());
}

// Moves both times back to 2001, so that a write made during the test gets a different
// modification time even where the file system's time stamps are coarse.
void SetOldTimes(const std::string& path) {
    const struct timeval old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimes(path.c_str(), old), 0);
}

struct ChangeRow {
    const char* name;
    // Changes the listed folder; game and outside are full paths.
    std::function<void(const std::string& game, const std::string& outside)> change;
    // Part of the expected message. It separates a file that no longer matches its listing from a
    // path that could not be opened without following a link.
    const char* fault;
};

class ChangedAfterListing : public testing::TestWithParam<ChangeRow> {};

// The change falls exactly between ListFolder and WriteArchive. Packing must then throw with the
// row's reason, and what it had written by that time must not hold the outside file's text.
TEST_P(ChangedAfterListing, IsRefusedAndNothingOutsideIsRead) {
    test::Sandbox box;
    ::chmod(box.Path().c_str(), 0755);
    const std::string game = box.Join("game");
    const std::string outside = box.Join("outside");
    // This text, the outside file's and the one written by SameSizeRewrite are all 19 bytes long,
    // so the size cannot give the change away.
    box.WriteFile("game/data/a.txt", "the game's own text");
    box.WriteFile("game/b.txt", "bbbb");
    // Readable by root alone, outside the folder.
    box.WriteFile("outside/a.txt", "root's secret of 19");
    ::chmod(outside.c_str(), 0700);
    ::chmod((outside + "/a.txt").c_str(), 0600);
    SetOldTimes(game + "/data/a.txt");
    // Only root may give files away, and only root's commands are run as user 65534. That user
    // must own the folders as well as the files, since renaming and replacing need write access to
    // the folder.
    if (::geteuid() == 0) {
        for (const char* path : {"game", "game/data", "game/data/a.txt", "game/b.txt"}) {
            ASSERT_EQ(::chown(box.Join(path).c_str(), 65534, 65534), 0);
        }
    }
    const std::vector<FolderEntry> entries = ListFolder(game);
    GetParam().change(game, outside);
    const std::string pieces = box.Join("pieces");
    fs::create_directories(pieces);
    try {
        WriteArchive(game, entries, "game", pieces, "game.zip", 1 << 20);
        ADD_FAILURE() << "packed";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find(GetParam().fault), std::string::npos)
            << error.what();
    }
    // Packing may have written part of the archive before it threw, so leftovers are searched too.
    // An empty folder passes.
    for (const auto& item : fs::directory_iterator(pieces)) {
        EXPECT_EQ(test::Sandbox::ReadFile(item.path().string()).find("secret"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ChangedAfterListing,
    testing::Values(
        ChangeRow{"SameSizeRewrite",
                  [](const std::string& game, const std::string&) {
                      // The redirection rewrites the file in place with 19 bytes: same file, same
                      // size, and only its times differ from the listing.
                      ASSERT_EQ(
                          AsOtherUser("printf %s \"torn: other bytes!!\" >" + game + "/data/a.txt"),
                          0);
                  },
                  "changed after it was listed"},
        ChangeRow{"Grown",
                  [](const std::string& game, const std::string&) {
                      // echo adds 5 bytes with its newline, so b.txt grows from 4 to 9.
                      ASSERT_EQ(AsOtherUser("echo more >>" + game + "/b.txt"), 0);
                  },
                  "changed after it was listed"},
        ChangeRow{"AnotherFileOfTheSameSizeAndTimes",
                  [](const std::string& game, const std::string&) {
                      // cp -p keeps the size and the modification time, and mv puts the copy in
                      // the old place. A check of those two values would pass, so the listing must
                      // also tell one file from another.
                      ASSERT_EQ(
                          AsOtherUser("cp -p " + game + "/data/a.txt " + game + "/data/n && mv " +
                                      game + "/data/n " + game + "/data/a.txt"),
                          0);
                  },
                  "changed after it was listed"},
        ChangeRow{"FileSwappedForALinkOutside",
                  [](const std::string& game, const std::string& outside) {
                      ASSERT_EQ(
                          AsOtherUser("ln -sfn " + outside + "/a.txt " + game + "/data/a.txt"), 0);
                  },
                  "without following a link"},
        ChangeRow{"FolderSwappedForALinkOutside",
                  [](const std::string& game, const std::string& outside) {
                      // Here the link is the folder, while a.txt behind it is an ordinary file.
                      // Refusing a link only in the last part of the path would miss this, so no
                      // part of the path may be followed through one.
                      ASSERT_EQ(AsOtherUser("mv " + game + "/data " + game + "/old && ln -s " +
                                            outside + " " + game + "/data"),
                                0);
                  },
                  "without following a link"},
        ChangeRow{"FileSwappedForAFifo",
                  [](const std::string& game, const std::string&) {
                      // Opening a FIFO for reading normally waits for a writer, so a plain
                      // blocking open would hang this row instead of failing it.
                      ASSERT_EQ(AsOtherUser("rm " + game + "/b.txt && mkfifo " + game + "/b.txt"),
                                0);
                  },
                  "changed after it was listed"}),
    [](const testing::TestParamInfo<ChangeRow>& info) { return info.param.name; });

// Takes the packer's steps one at a time, so that the change can fall after the file has been
// opened. The first CheckUnchanged shows that an untouched file passes, which makes the later
// refusal meaningful.
TEST(ChangedWhileRead, IsRefusedAfterTheRead) {
    test::Sandbox box;
    box.WriteFile("game/a.txt", "first");
    SetOldTimes(box.Join("game/a.txt"));
    const std::vector<FolderEntry> entries = ListFolder(box.Join("game"));
    ASSERT_EQ(entries.size(), 1u);
    const FileDescriptor root = OpenGameFolder(box.Join("game"));
    const FileDescriptor file = OpenListedFile(root.get(), entries[0]);
    EXPECT_NO_THROW(CheckUnchanged(file.get(), entries[0]));
    // Truncating keeps the same file behind the open descriptor, and both texts have 5 bytes, so
    // the times set back earlier are what reveals the rewrite. The temporary stream closes at the
    // end of the statement, so the bytes are written before the check.
    std::ofstream(box.Join("game/a.txt"), std::ios::binary | std::ios::trunc) << "other";
    EXPECT_THROW(CheckUnchanged(file.get(), entries[0]), std::runtime_error);
}

// A snapshot of one folder level, from file name to bytes, with a subfolder noted only as
// "(folder)". Comparing two of them shows added, missing and altered files alike.
std::map<std::string, std::string> Contents(const fs::path& folder) {
    std::map<std::string, std::string> contents;
    for (const auto& item : fs::directory_iterator(folder)) {
        contents[item.path().filename().string()] =
            item.is_regular_file() ? test::Sandbox::ReadFile(item.path().string()) : "(folder)";
    }
    return contents;
}

// A document that cannot be written (here: over the file size limit, as a
// full disk would refuse it) leaves the set published before whole.
TEST(PackPublish, AFailedDocumentWriteLeavesTheEarlierSetWhole) {
    test::Sandbox box;
    box.WriteFile("g/a.txt", "version one");
    std::string output;
    const std::string pack = box.Join("g") + " --base-url http://cdn.example/g --out " +
                             box.Join("publish") + " --piece-size 2000";
    ASSERT_EQ(test::RunPackTool(pack, output), 0) << output;
    const auto before = Contents(box.Join("publish"));
    ASSERT_TRUE(before.count("game.xml"));

    box.WriteFile("g/b.txt", std::string(3000, 'b'));
    box.WriteFile("g/c.bin", std::string(500, 'c'));
    // 3 KiB: the pieces of 2,000 bytes fit, game.xml does not.
    EXPECT_EQ(test::RunPackTool(pack, output, "trap \"\" XFSZ; ulimit -f 3; "), 1) << output;
    // The shell ignores XFSZ and the packer inherits that, so a write past the limit fails with
    // this error instead of the signal ending the process. That is what lets it return 1 in an
    // orderly way.
    EXPECT_NE(output.find("File too large"), std::string::npos) << output;
    // The whole folder is compared, so a new piece or a temporary file left behind fails the test
    // just as an altered document would.
    EXPECT_EQ(Contents(box.Join("publish")), before);
}

}  // namespace
