/*
 * Tests ExtractArchive with archives from common packers and with hand-made ones that are wrong in
 * a chosen way. The fixture gives a test its own game folder, where archives are both written and
 * unpacked, and captures the log so that the reason for a refusal can be checked. Two
 * parameterised suites cover trees that must come out equal and archives that must fail unchanged.
 * Single tests cover name clashes, links, ZIP64, helpers that are held or stopped, and read-only
 * files. As archives lie in the folder they fill, a test removes them before comparing trees.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include <gtest/gtest.h>
#include <zlib.h>

#include "download/helper_gate.h"
#include "download/worker_fixtures.h"
#include "download/zip_extract.h"
#include "kiln/errors.h"
#include "support/sandbox.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Looks at the link itself, not at its target, so a link that points nowhere still counts as
// present. Following it would hide a refused link that had been made after all.
bool Exists(const std::string& path) {
    return fs::exists(fs::symlink_status(path));
}

// Gives the permission bits of the entry itself, without following a link, or 0 when it cannot be
// read, so a missing file fails a comparison with a real mode.
mode_t ModeOf(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// Single quotes keep the shell from reading anything inside them, but text must hold no single
// quote of its own.
std::string Quote(const std::string& text) {
    return "'" + text + "'";
}

// Why tool cannot be run, or "" when it can. The packers and diff run
// through bash, so the cases that need them are Linux's.
std::string Missing(const std::string& tool) {
#ifdef _WIN32
    return tool + " and bash are Linux programs";
#else
    // "command -v" exits with 0 when the shell finds the program, and its output is thrown away.
    if (std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0) {
        return "";
    }
    return tool + " is not installed (scripts/bootstrap installs it)";
#endif
}

// Bytes that hardly compress. The same size and seed give the same bytes in each run, so a failure
// can be repeated.
std::string Random(size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(generator());
    }
    return bytes;
}

std::string Text(size_t size) {
    std::string text;
    for (int line = 0; text.size() < size; ++line) {
        text += "line " + std::to_string(line) + " of the game's notes, value " +
                std::to_string(line * 7919 % 10007) + "\n";
    }
    // The loop stops after a whole line, which may overshoot, so the text is cut to the exact
    // size.
    text.resize(size);
    return text;
}

// Gives each test a fresh sandbox with a "game" folder in it. Paths from Game() lie in that
// folder, while sources and scripts are kept beside it so that they don't mix with what was
// extracted.
class ZipExtract : public testing::Test {
  protected:
    std::string Game(const std::string& relative) const { return folder + "/" + relative; }

    std::string WriteArchive(const std::string& name, const std::string& bytes) {
        // The stream is a temporary, so the file is closed at the end of this statement and
        // complete when its path is returned.
        std::ofstream(Game(name), std::ios::binary | std::ios::trunc) << bytes;
        return Game(name);
    }

    ExtractResult Extract(const std::string& archive, ExtractJob job = {}) {
        return ExtractArchive(wxString::FromUTF8(archive), job);
    }

    // Runs a bash script; its exit code.
    int Shell(const std::string& command) {
        // With "set -e" the script ends at its first failing command, so 0 means that all of them
        // worked. Going through a file lets a command span lines and hold quotes without a further
        // layer of quoting.
        const std::string script = box.WriteFile("run.sh", "set -e\n" + command + "\n");
        const int status = std::system(("bash " + Quote(script) + " >/dev/null 2>&1").c_str());
#ifdef _WIN32
        return status;
#else
        // A script killed by a signal has no exit code; -1 keeps it from passing as 0.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    }

    test::Sandbox box;
    // Must stay below box, as members are initialised in the order they are declared and this one
    // uses it.
    std::string folder = [this] {
        fs::create_directories(box.Join("game"));
        return box.Join("game");
    }();
    test::LogCapture log;
};

// The same tree, packed by each tool and unpacked here, equals the original.
struct Packer {
    const char* name;
    const char* tool;
    // Packs the current folder into archive $A.
    const char* command;
    bool links;      // stores symbolic links as links
    bool unixModes;  // stores Unix permission bits
};

class OtherToolsArchives : public ZipExtract, public testing::WithParamInterface<Packer> {};

TEST_P(OtherToolsArchives, ExtractToTheTreeTheyWereMadeOf) {
    const Packer packer = GetParam();
    if (const std::string why = Missing(packer.tool); !why.empty()) {
        GTEST_SKIP() << why;
    }
    // The source tree lies outside the game folder, so the final comparison has two separate
    // trees.
    const std::string source = box.Join("source");
    box.WriteFile("source/bin/run.sh", "#!/bin/sh\necho run\n");
    ::chmod(box.Join("source/bin/run.sh").c_str(), 0755);
    // 3 MiB of noise, which deflate can hardly shrink.
    box.WriteFile("source/data/noise.bin", Random(3 << 20, 1));
    // Over the size inflated in one piece, so it is streamed.
    box.WriteFile("source/data/notes.txt", Text(6 << 20));
    box.WriteFile("source/data/small.txt", Text(900));
    // An entry without any data must still become a file.
    box.WriteFile("source/empty.txt", "");
    box.WriteFile("source/lib/libfoo.so.1", Random(70000, 2));
    if (packer.links) {
        fs::create_symlink("libfoo.so.1", box.Join("source/lib/libfoo.so"));
    }
    const std::string archive = Game("packed.zip");
    // The packer runs inside the source folder, so the names it stores are relative to it. The
    // script sets A itself, and the packer's command expands it.
    ASSERT_EQ(Shell("cd " + Quote(source) + " && A=" + Quote(archive) + " && " + packer.command),
              0);

    EXPECT_EQ(Extract(archive), ExtractResult::Done);
    // The archive lies in the folder about to be compared and would show up as an extra file.
    fs::remove(archive);
    // Without --no-dereference diff would follow links, and a copied file would pass for a link.
    EXPECT_EQ(Shell("diff -r --no-dereference " + Quote(source) + " " + Quote(folder)), 0);
    if (packer.links) {
        EXPECT_EQ(fs::read_symlink(Game("lib/libfoo.so")), "libfoo.so.1");
    }
    // diff compares contents but not modes, so the executable bit needs its own check.
    if (packer.unixModes) {
        EXPECT_EQ(ModeOf(Game("bin/run.sh")), 0755u);
    }
}

// For zip, -y keeps links as links, -0 stores without deflating and -fz forces ZIP64 fields. The
// Python script forces them with force_zip64, and its p[2:] drops the "./" that os.walk puts in
// front of names. It opens each file and copies what it reads, so it stores no links.
INSTANTIATE_TEST_SUITE_P(
    Tools, OtherToolsArchives,
    testing::Values(
        Packer{"InfoZip", "zip", "zip -q -r -y \"$A\" .", true, true},
        Packer{"InfoZipStored", "zip", "zip -q -r -y -0 \"$A\" .", true, true},
        Packer{"InfoZipZip64", "zip", "zip -q -r -y -fz \"$A\" .", true, true},
        Packer{"Bsdtar", "bsdtar", "bsdtar --format zip -cf \"$A\" .", true, true},
        Packer{"SevenZip", "7z", "7z a -tzip -mm=Deflate \"$A\" .", false, false},
        Packer{"PythonZip64", "python3",
               "python3 -c 'import os, sys, zipfile\n"
               "with zipfile.ZipFile(sys.argv[1], \"w\", zipfile.ZIP_DEFLATED) as z:\n"
               "    for d, _, fs in os.walk(\".\"):\n"
               "        for f in fs:\n"
               "            p = os.path.join(d, f)\n"
               "            i = zipfile.ZipInfo.from_file(p, p[2:])\n"
               "            i.compress_type = zipfile.ZIP_DEFLATED\n"
               "            with open(p, \"rb\") as s, z.open(i, \"w\", force_zip64=True) as o:\n"
               "                o.write(s.read())\n"
               "' \"$A\"",
               false, true}),
    [](const testing::TestParamInfo<Packer>& info) { return std::string(info.param.name); });

// Archives that must fail: kept as they are, with a line that says why, and
// without a file of the refused entry.
struct Refusal {
    const char* name;
    const char* tool;  // needed to make it, or ""
    // Makes archive $A in an empty folder; or a hand-made one when null.
    const char* command;
    // A function and not a list, so the members are built only when their case runs.
    std::vector<test::RawMember> (*members)();
    const char* line;
    // Relative to the game folder. For a deep name its first folder is enough, since nothing below
    // could exist without it.
    const char* refused;  // the entry that must not appear
    // Unsupported: what the reader cannot do, nothing damaged.
    ExtractResult result = ExtractResult::Failed;
};

class RefusedArchives : public ZipExtract, public testing::WithParamInterface<Refusal> {};

TEST_P(RefusedArchives, FailAndStayWhole) {
    const Refusal refusal = GetParam();
    // An empty tool marks a hand-made archive, which needs no program and runs on each platform.
    if (const std::string why = *refusal.tool != '\0' ? Missing(refusal.tool) : ""; !why.empty()) {
        GTEST_SKIP() << why;
    }
    const std::string archive = Game("bad.zip");
    if (refusal.command != nullptr) {
        // The packer's input is made outside the game folder; inside it, the input would look like
        // the refused entry having been extracted.
        const std::string work = box.Join("work");
        fs::create_directories(work);
        ASSERT_EQ(Shell("cd " + Quote(work) + " && A=" + Quote(archive) + " && " + refusal.command),
                  0);
    } else {
        WriteArchive("bad.zip", test::RawZip(refusal.members()));
    }
    // Read before extracting, to show afterwards that the failed run left each byte of the archive
    // as it was.
    const std::string before = test::Sandbox::ReadFile(archive);
    EXPECT_EQ(Extract(archive), refusal.result);
    EXPECT_EQ(test::Sandbox::ReadFile(archive), before);
    EXPECT_TRUE(log.Contains(refusal.line)) << refusal.line;
    EXPECT_FALSE(Exists(Game(refusal.refused)));
}

// Exactly 1,000 bytes, so the cases below can declare 999 or 1,001 and be wrong by one.
const std::string kThousand = Text(1000);

// Rows that name no result expect Failed. The expected lines name the entry, so a refusal for the
// wrong entry doesn't pass. The functions change one or two fields of a truthful member, so that
// the check meant is the one that fails.
INSTANTIATE_TEST_SUITE_P(
    Kinds, RefusedArchives,
    testing::Values(
        Refusal{"PythonBzip2", "python3",
                "python3 -c 'import sys, zipfile\n"
                "with zipfile.ZipFile(sys.argv[1], \"w\", zipfile.ZIP_BZIP2) as z:\n"
                "    z.writestr(\"packed.txt\", \"x\" * 5000)\n"
                "' \"$A\"",
                nullptr, "Unsupported compression method 12 in compressed file : packed.txt",
                "packed.txt", ExtractResult::Unsupported},
        Refusal{"SevenZipBzip2", "7z",
                "printf 'bzip2 me %.0s' $(seq 500) >packed.txt && 7z a -tzip -mm=BZip2 \"$A\" "
                "packed.txt",
                nullptr, "Unsupported compression method 12 in compressed file : packed.txt",
                "packed.txt", ExtractResult::Unsupported},
        Refusal{"Encrypted", "zip",
                "echo secret >hidden.txt && zip -q -P password \"$A\" hidden.txt", nullptr,
                "Encrypted file in compressed file : hidden.txt", "hidden.txt",
                ExtractResult::Unsupported},
        // Damage outweighs a method not read: a new download may mend it.
        Refusal{"UnsupportedAndDamaged", "", nullptr,
                [] {
                    test::RawMember packed = test::Member("packed.txt", "lzma me");
                    // Only the method field is changed; the data is still plain text, as no reader
                    // gets to unpack it.
                    packed.method = 14;
                    test::RawMember cut = test::Member("cut.txt", kThousand);
                    // Flipping one bit is sure to differ from the true checksum, whatever that is.
                    cut.crc ^= 1;
                    return std::vector<test::RawMember>{packed, cut};
                },
                "Checksum mismatch in compressed file : cut.txt", "cut.txt"},
        Refusal{"StoredDeclaredLarger", "", nullptr,
                [] {
                    test::RawMember member = test::Member("short.txt", kThousand);
                    // Both sizes agree on 1,001, so comparing them finds nothing. The extra byte
                    // read is the first one of the directory, and it is left to the checksum to
                    // tell.
                    member.compressedSize = member.uncompressedSize = 1001;
                    member.crc ^= 1;
                    return std::vector<test::RawMember>{member};
                },
                "Checksum mismatch in compressed file : short.txt", "short.txt"},
        Refusal{"DeflatedDeclaredLarger", "", nullptr,
                [] {
                    test::RawMember member = test::Member("short.txt", kThousand, true);
                    // The deflate stream marks its own end after 1,000 bytes, so one declared byte
                    // never comes.
                    member.uncompressedSize = 1001;
                    return std::vector<test::RawMember>{member};
                },
                "Size mismatch in compressed file : short.txt", "short.txt"},
        Refusal{"DeflatedDeclaredSmaller", "", nullptr,
                [] {
                    test::RawMember member = test::Member("long.txt", kThousand, true);
                    // Here the stream still has a byte to give when the declared 999 are reached.
                    member.uncompressedSize = 999;
                    return std::vector<test::RawMember>{member};
                },
                "Size mismatch in compressed file : long.txt", "long.txt"},
        Refusal{"DataPastTheEnd", "", nullptr,
                [] {
                    test::RawMember member = test::Member("cut.bin", kThousand);
                    // Declares 1 GiB in an archive of little more than 1,000 bytes, so the data
                    // would run far past the end of the file.
                    member.compressedSize = member.uncompressedSize = 1 << 30;
                    return std::vector<test::RawMember>{member};
                },
                "Can't open file in compressed file : cut.bin", "cut.bin"},
        // 65,535 bytes, 32,767 folders: refused at once, not walked.
        Refusal{"DeepestName", "", nullptr,
                [] {
                    std::string name;
                    // 32,767 times 2 bytes plus the last "a" make 65,535, the longest name that
                    // the 16-bit length field can announce.
                    for (int i = 0; i < 32767; ++i) {
                        name += "a/";
                    }
                    return std::vector<test::RawMember>{test::Member(name + "a", "deep")};
                },
                "Refused entry with a name too long or too deep : a/a/a/", "a"},
        Refusal{"NameOver4096Bytes", "", nullptr,
                [] {
                    const std::string folder(200, 'f');
                    std::string name;
                    // 21 folders of 201 bytes each with the slash, plus 8 for the file, make 4,229
                    // bytes. The depth is small, so only the length can be the reason.
                    for (int i = 0; i < 21; ++i) {
                        name += folder + "/";
                    }
                    return std::vector<test::RawMember>{test::Member(name + "long.txt", "long")};
                },
                "Refused entry with a name too long or too deep : ffff", "ffff"},
        Refusal{"Over255Folders", "", nullptr,
                [] {
                    std::string name;
                    // Only 518 bytes long, so here the depth is the reason: 255 folders and the
                    // file make 256 parts.
                    for (int i = 0; i < 255; ++i) {
                        name += "d/";
                    }
                    return std::vector<test::RawMember>{test::Member(name + "deep.txt", "deep")};
                },
                "Refused entry with a name too long or too deep : d/d/d/", "d"},
        Refusal{"NamedLikeTheArchive", "", nullptr,
                [] {
                    // Both spellings lead to the archive being read. As bad.zip must exist here,
                    // the row gives "nothing" as the name to find absent, and the comparison of
                    // the archive's bytes does the real check.
                    return std::vector<test::RawMember>{test::Member("bad.zip", "overwritten"),
                                                        test::Member("./bad.zip", "again")};
                },
                "Refused entry that would replace an archive : bad.zip", "nothing"}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// An end record that counts fewer entries than its directory holds (what an
// archive of 100,000 files without a ZIP64 end record says: 65,535) is
// refused before anything is written, not installed in part.
TEST_F(ZipExtract, AnEndRecordCountingLessThanItsDirectoryIsRefused) {
    std::string bytes = test::RawZip(
        {test::Member("a.txt", "a"), test::Member("b.txt", "b"), test::Member("c.txt", "c")});
    // RawZip writes no comment, so the end record is the last 22 bytes. Its counts, for this disk
    // and in total, are at 8 and 10; the low byte of each goes from 3 to 2, so the two still agree
    // with each other.
    const size_t end = bytes.size() - 22;
    for (size_t field : {end + 8, end + 10}) {
        bytes[field] = 2;
    }
    EXPECT_EQ(Extract(WriteArchive("counted.zip", bytes)), ExtractResult::Failed);
    EXPECT_TRUE(log.Contains("Fail to open compressed file for extract"));
    // The first entry is intact and counted, so its absence shows that nothing was written before
    // the refusal.
    EXPECT_FALSE(Exists(Game("a.txt")));
}

TEST_F(ZipExtract, AnEntryNamedLikeAnArchiveStillToBeReadIsRefused) {
    const std::string later =
        WriteArchive("later.zip", test::RawZip({test::Member("in.txt", "in")}));
    const std::string first = WriteArchive(
        "first.zip",
        test::RawZip({test::Member("later.zip", "junk"), test::Member("ok.txt", "ok")}));
    ExtractJob job;
    // Names an archive in the same folder that is to be read after this one.
    job.keep = {wxString::FromUTF8(later)};
    // One refused entry makes the result Failed, yet the entries after it are still written, as
    // ok.txt shows.
    EXPECT_EQ(Extract(first, job), ExtractResult::Failed);
    EXPECT_EQ(test::Sandbox::ReadFile(Game("ok.txt")), "ok");
    // Reading the second archive shows that the entry of its name did not overwrite it.
    EXPECT_EQ(Extract(later), ExtractResult::Done);
    EXPECT_EQ(test::Sandbox::ReadFile(Game("in.txt")), "in");
}

// A later archive replaces the files of an earlier one, as an update does;
// an entry naming the archive being read in another case is refused where
// the file system takes it for the archive (Windows).
TEST_F(ZipExtract, EntriesReplaceEarlierFilesButNeverTheArchiveInAnyCase) {
    ASSERT_EQ(
        Extract(WriteArchive("first.zip", test::RawZip({test::Member("data/a.txt", "first")}))),
        ExtractResult::Done);
    const std::string second =
        WriteArchive("second.zip", test::RawZip({test::Member("data/a.txt", "second"),
                                                 test::Member("SECOND.ZIP", "overwritten")}));
    const std::string before = test::Sandbox::ReadFile(second);
    // Asks for second.zip under its upper-case name, which is found only where case is ignored.
    // This must come before the extraction, which would otherwise create a SECOND.ZIP of its own
    // and spoil the answer.
    const bool caseBlind = Exists(Game("SECOND.ZIP"));
    // Where case matters, SECOND.ZIP is an ordinary new file and nothing is refused.
    EXPECT_EQ(Extract(second), caseBlind ? ExtractResult::Failed : ExtractResult::Done);
    EXPECT_EQ(test::Sandbox::ReadFile(Game("data/a.txt")), "second");
    EXPECT_EQ(test::Sandbox::ReadFile(second), before);
    // Compared with caseBlind, so the line must be there on one kind of file system and must be
    // absent on the other.
    EXPECT_EQ(log.Contains("Refused entry that would replace an archive : SECOND.ZIP"), caseBlind);
}

// Two entries that one folder ignoring letter case would write to one file:
// the second is refused, the first kept, the rest written.
TEST_F(ZipExtract, CaseOnlyTwinsAreRefusedWhereTheFolderIgnoresCase) {
    const std::string archive =
        WriteArchive("twins.zip", test::RawZip({test::Member("Data/Readme.txt", "first"),
                                                test::Member("data/README.TXT", "second"),
                                                test::Member("Data/other.txt", "other")}));
    // Probes with the archive's own name in upper case, which none of the entries uses.
    const bool caseBlind = Exists(Game("TWINS.ZIP"));
    EXPECT_EQ(Extract(archive), caseBlind ? ExtractResult::Failed : ExtractResult::Done);
    EXPECT_EQ(test::Sandbox::ReadFile(Game("Data/Readme.txt")), "first");
    EXPECT_EQ(test::Sandbox::ReadFile(Game("Data/other.txt")), "other");
    EXPECT_EQ(log.Contains("Refused entry differing only in letter case from another : "
                           "data/README.TXT"),
              caseBlind);
    // Where case matters, Data and data are two folders and both files exist with their own text.
    if (!caseBlind) {
        EXPECT_EQ(test::Sandbox::ReadFile(Game("data/README.TXT")), "second");
    }
}

// Where no link can be made (Windows gives players no right to), a link
// entry is skipped with a warning and the rest is installed.
TEST_F(ZipExtract, ALinkTheFolderCannotHoldIsSkipped) {
#ifndef _WIN32
    GTEST_SKIP() << "Linux folders here hold links (the next test)";
#endif
    test::RawMember link = test::Member("lib/libfoo.so", "libfoo.so.1");
    // 0120000 marks a symbolic link and 0777 are its permissions. The member's data is the link's
    // target.
    link.unixMode = 0120777;
    const std::string archive =
        WriteArchive("links.zip", test::RawZip({test::Member("lib/libfoo.so.1", "library"), link,
                                                test::Member("readme.txt", "after the link")}));
    // A skipped link is not a failure, unlike a refused one: the result is Done and the entry
    // after it is still extracted.
    EXPECT_EQ(Extract(archive), ExtractResult::Done);
    EXPECT_EQ(test::Sandbox::ReadFile(Game("lib/libfoo.so.1")), "library");
    EXPECT_EQ(test::Sandbox::ReadFile(Game("readme.txt")), "after the link");
    EXPECT_FALSE(Exists(Game("lib/libfoo.so")));
    EXPECT_TRUE(log.HasLineEndingWith(
        "[W] Skipped symbolic link, which this folder cannot hold : lib/libfoo.so"));
}

// Links: restored when they stay inside the folder, refused when they leave
// it, and never written through.
TEST_F(ZipExtract, LinksStayInsideTheFolderAndAreNeverWrittenThrough) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows here makes no symbolic links (players lack the privilege)";
#endif
    const std::string outside = box.Join("outside");
    fs::create_directories(outside);
    box.WriteFile("outside/victim.txt", "untouched");
    // Left by an earlier run: a link where the archive now has a file, and one
    // where it has a folder.
    fs::create_symlink(box.Join("outside/victim.txt"), Game("was_link.txt"));
    // If this link were followed, old/through.txt would be written into the outside folder.
    fs::create_symlink(outside, Game("old"));
    // Makes a member whose content is the link's target and whose mode marks it as a symbolic
    // link.
    auto link = [](const std::string& name, const std::string& target) {
        test::RawMember member = test::Member(name, target);
        member.unixMode = 0120777;
        return member;
    };
    // The order matters: the link d comes before d/through.txt, so a link made there could catch
    // the file. lib/up.so climbs out of lib and comes back, which stays inside. For tricky,
    // lib/../.. climbs one level above the game folder, although the target begins with a folder
    // inside it.
    const std::string archive = WriteArchive(
        "links.zip",
        test::RawZip({test::Member("lib/libfoo.so.1", "library"),
                      link("lib/libfoo.so", "libfoo.so.1"), link("lib/up.so", "../lib/libfoo.so.1"),
                      link("escape", "../outside"), link("absolute", "/etc/passwd"),
                      link("tricky", "lib/../../outside"), link("d", "lib"),
                      test::Member("d/through.txt", "into a real folder"),
                      test::Member("was_link.txt", "replaced"),
                      test::Member("old/through.txt", "refused")}));
    // The refused links alone make the result Failed; the allowed entries checked below are
    // written all the same.
    EXPECT_EQ(Extract(archive), ExtractResult::Failed);
    EXPECT_EQ(fs::read_symlink(Game("lib/libfoo.so")), "libfoo.so.1");
    // Reading follows the link, so getting the library's text shows that its target is right.
    EXPECT_EQ(test::Sandbox::ReadFile(Game("lib/up.so")), "library");
    for (const char* refused : {"escape", "absolute", "tricky"}) {
        EXPECT_FALSE(Exists(Game(refused))) << refused;
    }
    EXPECT_TRUE(log.Contains("Refused symbolic link leaving the archive's folder : escape"));
    // The folder made for d/through.txt is a real one; the link d is refused.
    EXPECT_FALSE(fs::is_symlink(Game("d")));
    // The file would be here if d had become a link to lib.
    EXPECT_FALSE(Exists(Game("lib/through.txt")));
    // The old link itself must have been replaced by a file. Writing through it would have changed
    // victim.txt, which is read further down.
    EXPECT_FALSE(fs::is_symlink(Game("was_link.txt")));
    EXPECT_EQ(test::Sandbox::ReadFile(Game("was_link.txt")), "replaced");
    EXPECT_TRUE(log.Contains("Refused entry through a symbolic link : old/through.txt"));
    EXPECT_EQ(test::Sandbox::ReadFile(box.Join("outside/victim.txt")), "untouched");
    EXPECT_FALSE(Exists(box.Join("outside/through.txt")));
}

// Raw deflate of count MiB of zeros, cheaply: each MiB ends in a full flush,
// which leaves the compressor as it began, so one MiB's output repeats.
std::string DeflatedZeros(uint64_t mebibytes) {
    z_stream z{};
    deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string zeros(1 << 20, '\0');
    // One output buffer serves each call. A MiB of zeros deflates to a small part of these 64 KiB,
    // so a single call takes all its input.
    std::string out(1 << 16, '\0');
    auto run = [&](int flush, uInt size) {
        z.next_in = reinterpret_cast<Bytef*>(zeros.data());
        z.avail_in = size;
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, flush);
        // The bytes produced are the buffer's size less the room left in it.
        return out.substr(0, out.size() - z.avail_out);
    };
    const std::string step = run(Z_FULL_FLUSH, static_cast<uInt>(zeros.size()));
    std::string data;
    // The 16 bytes leave room for the end of the stream, so the repeated output is not copied to a
    // larger buffer.
    data.reserve(step.size() * mebibytes + 16);
    for (uint64_t n = 0; n < mebibytes; ++n) {
        data += step;
    }
    // With no input left this writes just the final block, without which the stream would have no
    // end.
    data += run(Z_FINISH, 0);
    deflateEnd(&z);
    return data;
}

// A deflated member of 4.5 GiB of zeros, then 4 GiB of unused space (a hole),
// then a member whose header lies past 4 GiB, and the directory after that:
// every ZIP64 field is needed. The extracted zeros are a hole too.
TEST_F(ZipExtract, Zip64MembersOverFourGibibytesExtractWhole) {
    // 9 GiB halved is 4.5 GiB, or 4,831,838,208 bytes, more than a 32-bit size can hold.
    constexpr uint64_t kBig = (9ull << 30) / 2;
    std::error_code error;
    const fs::space_info volume = fs::space(folder, error);
    ASSERT_FALSE(error) << error.message();
    if (volume.available < kBig + (1ull << 30)) {
        GTEST_SKIP() << "needs 5.5 GiB free in " << folder
                     << " (declared sizes must fit before anything is written)";
    }
    std::string block(1 << 20, '\0');
    const uLong zeros = crc32(0, reinterpret_cast<const Bytef*>(block.data()), 1 << 20);
    uLong crc = 0;
    for (uint64_t done = 0; done < kBig; done += block.size()) {
        // Joins the checksums of two stretches without reading their bytes again. One MiB is
        // summed once and joined 4,608 times, instead of hashing 4.5 GiB.
        crc = crc32_combine(crc, zeros, static_cast<z_off_t>(block.size()));
    }
    const std::string deflated = DeflatedZeros(kBig >> 20);
    const std::string archive = Game("huge.zip");
    std::string head;
    std::string directory;
    // Appends the lowest bytes of value, low byte first, for fields of 2, 4 or 8 bytes.
    auto put = [](std::string& out, uint64_t value, int bytes) {
        for (int n = 0; n < bytes; ++n) {
            out.push_back(static_cast<char>((value >> (8 * n)) & 0xff));
        }
    };
    // Local and central headers of a member with ZIP64 fields.
    auto headers = [&](std::string& local, const std::string& name, uint16_t method,
                       uint64_t packed, uint64_t size, uint32_t sum, uint64_t offset) {
        // The local header asks for version 4.5, written as 45, which is the one that brought
        // ZIP64.
        put(local, 0x04034b50, 4);
        put(local, 45, 2);
        put(local, 0, 2);
        put(local, method, 2);
        put(local, 0, 4);
        put(local, sum, 4);
        // All ones in both 32-bit sizes send the reader to the ZIP64 extra field for the real
        // ones.
        put(local, 0xffffffff, 4);
        put(local, 0xffffffff, 4);
        put(local, name.size(), 2);
        // The extra field takes 20 bytes: 2 for its id, 2 for its length and 16 for two sizes.
        put(local, 20, 2);
        local += name;
        put(local, 1, 2);
        put(local, 16, 2);
        // In the extra field the unpacked size comes before the packed one, the reverse of the
        // header's order.
        put(local, size, 8);
        put(local, packed, 8);
        // 0xffffffff itself counts as far, because in the 32-bit field it is the mark for "see the
        // extra field".
        const bool farOffset = offset >= 0xffffffff;
        put(directory, 0x02014b50, 4);
        put(directory, (3 << 8) | 45, 2);
        put(directory, 45, 2);
        put(directory, 0, 2);
        put(directory, method, 2);
        put(directory, 0, 4);
        put(directory, sum, 4);
        put(directory, 0xffffffff, 4);
        put(directory, 0xffffffff, 4);
        put(directory, name.size(), 2);
        // With the offset the extra field grows by 8 bytes, from 20 to 28. zeros.bin starts at 0
        // and goes without; after.txt needs it.
        put(directory, farOffset ? 28 : 20, 2);
        // Three fields of 2 bytes: comment length, disk and internal attributes.
        put(directory, 0, 2 + 2 + 2);
        put(directory, 0100644u << 16, 4);
        put(directory, farOffset ? 0xffffffff : offset, 4);
        directory += name;
        put(directory, 1, 2);
        put(directory, farOffset ? 24 : 16, 2);
        put(directory, size, 8);
        put(directory, packed, 8);
        if (farOffset) {
            put(directory, offset, 8);
        }
    };
    headers(head, "zeros.bin", 8, deflated.size(), kBig, static_cast<uint32_t>(crc), 0);
    head += deflated;
    const std::string tailText = "after the gap";
    std::string tail;
    // Where the second member begins, 4 GiB after the end of the first. The gap is never held in
    // memory.
    const uint64_t tailOffset = head.size() + (4ull << 30);
    headers(tail, "after.txt", 0, tailText.size(), tailText.size(),
            static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(tailText.data()),
                                        static_cast<uInt>(tailText.size()))),
            tailOffset);
    tail += tailText;
    const uint64_t directoryOffset = tailOffset + tail.size();
    std::string end = directory;
    const uint64_t zip64End = directoryOffset + directory.size();
    // The ZIP64 end record is 56 bytes long. Its own size field leaves out the first 12, the
    // signature and that field, and so says 44.
    put(end, 0x06064b50, 4);
    put(end, 44, 8);
    put(end, 45, 2);
    put(end, 45, 2);
    put(end, 0, 4 + 4);
    put(end, 2, 8);
    put(end, 2, 8);
    put(end, directory.size(), 8);
    put(end, directoryOffset, 8);
    // The locator follows it and gives the place of the ZIP64 end record, which a reader finds by
    // working back from the end of the file.
    put(end, 0x07064b50, 4);
    put(end, 0, 4);
    put(end, zip64End, 8);
    put(end, 1, 4);
    // The old end record closes the file with its counts, size and offset all ones, so only the
    // ZIP64 record has the true values.
    put(end, 0x06054b50, 4);
    put(end, 0, 4);
    put(end, 0xffff, 2);
    put(end, 0xffff, 2);
    put(end, 0xffffffff, 4);
    put(end, 0xffffffff, 4);
    put(end, 0, 2);
    {
        box.WriteFile("game/huge.zip", head);
        const int fd = ::open(archive.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        const std::string rest = tail + end;
        // Writing past the end of the file makes it longer without filling the gap, so the archive
        // needs little disk space where the file system keeps holes.
        ASSERT_EQ(::pwrite(fd, rest.data(), rest.size(), static_cast<off_t>(tailOffset)),
                  static_cast<ssize_t>(rest.size()));
        ::close(fd);
    }
    uint64_t written = 0;
    ExtractJob job;
    job.written = [&written](uint64_t bytes) { written += bytes; };
    // The total is known from the declared sizes before extraction, and the bytes reported while
    // writing must add up to the same number.
    EXPECT_EQ(ArchiveSize(wxString::FromUTF8(archive)), kBig + tailText.size());
    EXPECT_EQ(Extract(archive, job), ExtractResult::Done);
    EXPECT_EQ(written, kBig + tailText.size());
    struct stat info {};
    ASSERT_EQ(::stat(Game("zeros.bin").c_str(), &info), 0);
    EXPECT_EQ(static_cast<uint64_t>(info.st_size), kBig);
#ifndef _WIN32  // Windows files are sparse only when marked so
    // st_blocks counts units of 512 bytes. Less than 64 MiB in use for a 4.5 GiB file shows that
    // the zeros were not written out.
    EXPECT_LT(static_cast<uint64_t>(info.st_blocks) * 512, 64u << 20);
#endif
    EXPECT_EQ(test::Sandbox::ReadFile(Game("after.txt")), tailText);
}

// A helper's checksum failure stops the others: the archive fails at once,
// and nothing half-written is left.
TEST_F(ZipExtract, AChecksumFailureStopsEveryHelper) {
    std::vector<test::RawMember> members{test::Member("bad.txt", "damaged")};
    // The damaged member stands first, with 64 MiB of sound ones behind it, so there is plenty of
    // work left to stop.
    members[0].crc ^= 1;
    const std::string block = test::Pattern(0, 1 << 20);
    for (int n = 0; n < 64; ++n) {
        members.push_back(test::Member("part" + std::to_string(n) + ".bin", block));
    }
    const std::string archive = WriteArchive("crc.zip", test::RawZip(members));
    ExtractJob job;
    job.helpers = 4;
    EXPECT_EQ(Extract(archive, job), ExtractResult::Failed);
    EXPECT_TRUE(log.Contains("Checksum mismatch in compressed file : bad.txt"));
    EXPECT_FALSE(Exists(Game("bad.txt")));
    int whole = 0;
    for (int n = 0; n < 64; ++n) {
        const std::string part = Game("part" + std::to_string(n) + ".bin");
        // How many parts got written depends on timing, so a part may be missing, but one that
        // exists must be complete.
        if (Exists(part)) {
            EXPECT_EQ(test::Sandbox::ReadFile(part), block) << part;
            ++whole;
        }
    }
    // All 64 parts present would mean that the failure had stopped nobody.
    EXPECT_LT(whole, 64);
}

// Held helpers write nothing; stopped ones leave no half-written file.
TEST_F(ZipExtract, HeldHelpersWaitAndStoppedOnesLeaveNoPartialFile) {
    // Files large enough that most holds find the helper in one of them.
    constexpr int kParts = 8;
    // Eight files of 16 MiB give 128 MiB to write, which leaves time for several holds.
    constexpr size_t kPart = 16 << 20;
    const std::string content = test::Pattern(0, kPart);
    std::vector<test::RawMember> members;
    for (int n = 0; n < kParts; ++n) {
        members.push_back(test::Member("part" + std::to_string(n) + ".bin", content));
    }
    const std::string archive = WriteArchive("parts.zip", test::RawZip(members));
    HelperGate gate;
    std::atomic<bool> stop{false};
    std::atomic<bool> stopped{false};
    ExtractJob job;
    job.helpers = 1;
    job.gate = &gate;
    // Throwing stop_error from the checkpoint is how the test stops the extraction. The gate is
    // released first, because a helper still held could not finish and the extraction would wait
    // for it.
    job.checkpoint = [&] {
        if (stop) {
            gate.Release();
            throw stop_error();
        }
    };
    std::thread worker([&] {
        // An exception leaving a thread's function would end the whole program, so it is caught
        // here and noted for the test.
        try {
            ExtractArchive(wxString::FromUTF8(archive), job);
        } catch (const stop_error&) {
            stopped = true;
        }
    });
    auto sizes = [&] {
        std::vector<uint64_t> found;
        for (int n = 0; n < kParts; ++n) {
            std::error_code error;
            const uint64_t size = fs::file_size(Game("part" + std::to_string(n) + ".bin"), error);
            // A file that does not exist yet counts as 0 bytes, so the list has one size per part
            // in a fixed order.
            found.push_back(error ? 0 : size);
        }
        return found;
    };
    const auto partial = [&](const std::vector<uint64_t>& found) {
        // Strictly between empty and full: a file merely created, or already finished, does not
        // show a helper in mid-write.
        return std::any_of(found.begin(), found.end(),
                           [&](uint64_t size) { return size > 0 && size < kPart; });
    };
    const auto yield = [] { std::this_thread::yield(); };
    // A hold lands between two blocks of a file or between two files, as the
    // helper happens to be: until one lands mid-file, let the helper move on
    // and hold it again.
    std::vector<uint64_t> held;
    const bool caught = test::WaitFor(
        [&] {
            gate.Hold();
            held = sizes();
            // With all parts at full size there is nothing left to catch, so the search ends here
            // instead of running out its 60 seconds; the check below then fails the test.
            if (partial(held) || std::count(held.begin(), held.end(), kPart) == kParts) {
                return true;
            }
            gate.Release();
            // Waits until some size has changed, so the next hold finds the helper at another
            // place.
            test::WaitFor([&] { return sizes() != held; }, 20s, yield);
            return false;
        },
        60s, yield);
    // The worker must be stopped and joined before FAIL leaves the test, since destroying a thread
    // that can still be joined ends the program.
    if (!caught || !partial(held)) {
        stop = true;
        worker.join();
        FAIL() << "no hold found the helper in the middle of a file";
    }
    // A helper that ignored the hold would have 100 ms to write more, and the sizes would differ.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(sizes(), held);
    // The gate is still held at this point; the checkpoint releases it on seeing the flag.
    stop = true;
    worker.join();
    EXPECT_TRUE(stopped);
    for (int n = 0; n < kParts; ++n) {
        const std::string part = Game("part" + std::to_string(n) + ".bin");
        // The file caught half-written must be gone or complete by now, and the same goes for the
        // others.
        if (Exists(part)) {
            EXPECT_EQ(test::Sandbox::ReadFile(part), content) << part;
        }
    }
}

// Many entries of every kind, unpacked here and by bsdtar: the same bytes,
// modes and links.
TEST_F(ZipExtract, AMixedArchiveUnpacksAsBsdtarUnpacksIt) {
    for (const char* tool : {"bsdtar", "zip"}) {
        if (const std::string why = Missing(tool); !why.empty()) {
            GTEST_SKIP() << why;
        }
    }
    const std::string source = box.Join("source");
    // A fixed seed gives the same sizes in each run.
    std::mt19937 generator(7);
    for (int n = 0; n < 300; ++n) {
        // Spreads the files over 7 times 3 folders: number 10 becomes d3/s1/f10.
        const std::string name =
            "d" + std::to_string(n % 7) + "/s" + std::to_string(n % 3) + "/f" + std::to_string(n);
        // Every tenth file may reach 5 MiB and the others stay below 40,000 bytes, so small and
        // large entries are mixed.
        const size_t size = generator() % (n % 10 == 0 ? (5 << 20) : 40000);
        // Even numbers get noise and odd ones text, so the archive has data that compresses badly
        // and data that compresses well.
        box.WriteFile("source/" + name, n % 2 == 0 ? Random(size, n) : Text(size));
        ::chmod(box.Join("source/" + name).c_str(), n % 5 == 0 ? 0755 : n % 5 == 1 ? 0444 : 0644);
    }
    // A folder with nothing in it appears only if its own entry is honoured, as no file would
    // cause it to be made.
    fs::create_directories(box.Join("source/empty/folder"));
    fs::create_symlink("../d0/s0/f0", box.Join("source/d1/link"));
    const std::string archive = box.Join("mixed.zip");
    ASSERT_EQ(Shell("cd " + Quote(source) + " && zip -q -r -y " + Quote(archive) + " ."), 0);
    const std::string ours = box.Join("ours");
    const std::string theirs = box.Join("theirs");
    fs::create_directories(ours);
    fs::create_directories(theirs);
    // Our extraction reads a copy inside its own folder, which is removed before the comparison;
    // bsdtar reads the original from outside its folder.
    fs::copy_file(archive, ours + "/mixed.zip");
    EXPECT_EQ(Extract(ours + "/mixed.zip"), ExtractResult::Done);
    fs::remove(ours + "/mixed.zip");
    ASSERT_EQ(Shell("bsdtar -xf " + Quote(archive) + " -C " + Quote(theirs)), 0);
    EXPECT_EQ(Shell("diff -r --no-dereference " + Quote(ours) + " " + Quote(theirs)), 0);
    // Prints path, type, mode, size and link target for each entry. diff alone would miss a wrong
    // mode, and sorting removes the order in which find meets the entries.
    const std::string listing = "find . -printf '%p %y %m %s %l\\n' | sort";
    EXPECT_EQ(Shell("diff <(cd " + Quote(ours) + " && " + listing + ") <(cd " + Quote(theirs) +
                    " && " + listing + ")"),
              0);
}

// The tests run as root, which ignores modes: these run the extraction as
// nobody, as a player would run it.
TEST(ExtractAsAnotherUser, ReplacesReadOnlyFilesOfAnEarlierArchive) {
#ifdef _WIN32
    GTEST_SKIP() << "runs the helper as another user through setpriv, a Linux program";
#else
    // The usual number of the user nobody on Linux; the setpriv command below repeats it as text.
    constexpr uid_t kNobody = 65534;
    // Only root may give files to another user and start a program as one.
    if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0) {
        GTEST_SKIP() << "needs root and setpriv to run the extraction as another user";
    }
    test::Sandbox box;
    ::chmod(box.Path().c_str(), 0711);
    // The helper runs from a copy in the sandbox, whose mode 0711 lets another user pass through
    // to it without listing it.
    const std::string helper = box.Join("helper");
    fs::copy_file(TIDEWELL_EXTRACT_HELPER, helper);
    ::chmod(helper.c_str(), 0755);
    const std::string folder = box.Join("user");
    fs::create_directories(folder);
    // The folder must belong to the user who extracts, or no file could be created in it.
    ASSERT_EQ(::chown(folder.c_str(), kNobody, kNobody), 0);
    const std::string archive = folder + "/game.zip";
    // Writes the members as game.zip, hands the file to nobody and runs the helper on it; returns
    // the helper's exit code, or -1 if a signal ended it.
    auto run = [&](const std::vector<test::RawMember>& members) {
        std::ofstream(archive, std::ios::binary | std::ios::trunc) << test::RawZip(members);
        EXPECT_EQ(::chown(archive.c_str(), kNobody, kNobody), 0);
        // --clear-groups drops root's extra groups, which could otherwise still open files to the
        // helper.
        const int status = std::system(("/usr/bin/setpriv --reuid=65534 --regid=65534 "
                                        "--clear-groups -- " +
                                        Quote(helper) + " " + Quote(archive))
                                           .c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    auto member = [](const std::string& name, const std::string& content, uint32_t mode) {
        test::RawMember made = test::Member(name, content, true);
        made.unixMode = mode;
        return made;
    };
    // The folder entry asks for 0555, without the right to write, and comes before the file to be
    // put in it.
    ASSERT_EQ(run({member("data/", "", 040555), member("data/readonly.txt", "first", 0100444),
                   member("bin/tool", "old tool", 0100555)}),
              0);
    EXPECT_EQ(ModeOf(folder + "/data/readonly.txt"), 0444u);
    // The folder got 0755 and not the 0555 of its entry: its owner keeps the right to write, which
    // replacing a file in it needs.
    EXPECT_EQ(ModeOf(folder + "/data"), 0755u);
    // A second archive, or the same one again, replaces them.
    EXPECT_EQ(run({member("data/readonly.txt", "second", 0100444),
                   member("bin/tool", "new tool", 0100755)}),
              0);
    EXPECT_EQ(test::Sandbox::ReadFile(folder + "/data/readonly.txt"), "second");
    EXPECT_EQ(test::Sandbox::ReadFile(folder + "/bin/tool"), "new tool");
    // The mode comes from the second archive; the 0555 of the replaced file must not stay.
    EXPECT_EQ(ModeOf(folder + "/bin/tool"), 0755u);
#endif
}

}  // namespace
