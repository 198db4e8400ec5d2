/*
 * Checks the reading and writing of game manifests and the splitting of byte ranges over a game's
 * pieces. One sound document is the base: refused documents are made by replacing a single text in
 * it, so that the error can be traced to that change. FaultOf turns the exception into a text to
 * search, with an empty text for a document that was accepted. A separate test writes a manifest,
 * reads it back and compares the fields. The range tests need no document and work on pieces given
 * in the code.
 */
#include "config/game_manifest.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "crafted_documents.h"

namespace {

// Both hashes are 64 lower-case hex digits, the accepted form. They must stay above the document,
// which uses them in its own initialiser; strings in one file are built from top to bottom.
const std::string kHashA(64, 'a');
const std::string kHashB(64, 'b');

// Two pieces of 100 and 50 bytes; b.bin's data runs from the first into the
// second.
const std::string kSound =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<manifest format=\"1\" version=\"2\" pieces=\"2\" folders=\"1\" members=\"2\">\n"
    "  <update from=\"1\"/>\n"
    "  <piece name=\"g.zip.001\" size=\"100\" sha256=\"" +
    kHashA +
    "\"/>\n"
    "  <piece name=\"g.zip.002\" size=\"50\" sha256=\"" +
    kHashB +
    "\"/>\n"
    "  <folder path=\"Game\" mode=\"755\" time=\"1700000000\"/>\n"
    "  <member path=\"Game/a.txt\" size=\"10\" mode=\"644\" time=\"-5\" sha256=\"" +
    kHashA +
    "\" offset=\"40\" compressed=\"10\" method=\"0\"/>\n"
    "  <member path=\"Game/b.bin\" size=\"300\" mode=\"755\" time=\"0\" sha256=\"" +
    kHashB +
    "\" offset=\"90\" compressed=\"40\" method=\"8\"/>\n"
    "</manifest>\n";

// Replaces the first occurrence only, on its own copy of the text. A text that is not found fails
// the test at once, so a change to the base document can't silently turn a row into a test of the
// unchanged one.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// Catches std::runtime_error alone; an exception of another kind leaves the function and fails the
// test.
std::string FaultOf(const std::string& document) {
    try {
        ReadGameManifest(document);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "";
}

TEST(GameManifest, ASoundDocumentReads) {
    const GameManifest manifest = ReadGameManifest(kSound);
    EXPECT_EQ(manifest.version, "2");
    EXPECT_EQ(manifest.updatesFrom, std::vector<std::string>{"1"});
    ASSERT_EQ(manifest.pieces.size(), 2u);
    EXPECT_EQ(manifest.pieces[1].name, "g.zip.002");
    EXPECT_EQ(Sha256Hex(manifest.pieces[1].sha256), kHashB);
    ASSERT_EQ(manifest.folders.size(), 1u);
    // The mode is read as octal: "755" in the document is 0755 and not the decimal number.
    EXPECT_EQ(manifest.folders[0].mode, 0755u);
    ASSERT_EQ(manifest.members.size(), 2u);
    // A negative time is valid.
    EXPECT_EQ(manifest.members[0].modified, -5);
    EXPECT_EQ(manifest.members[1].method, kMethodDeflated);
    EXPECT_EQ(manifest.members[1].offset, 90u);
    // The range from 90 to 130 crosses the end of the first piece at 100. Offsets count through
    // the pieces as if they were one file.
    EXPECT_EQ(manifest.members[1].compressedSize, 40u);
}

TEST(GameManifest, WhatIsWrittenReadsBackTheSame) {
    GameManifest manifest;
    // Quotes, the ampersand and angle brackets have to be escaped in an attribute, so a writer
    // that copied them as they are would give a document that can't be read.
    manifest.version = "2.0 \"beta\" & <more>";
    manifest.updatesFrom = {"1.0", "1.1"};
    manifest.pieces = {{"Game.zip.001", uint64_t{1} << 40, Sha256Of("one")},
                       {"Game.zip.002", 7, Sha256Of("two")}};
    manifest.folders = {{"Game", 0755, 1700000000}, {"Game/d\xC3\xA9j\xC3\xA0 vu", 0700, 0}};
#ifdef _WIN32
    // Windows names hold no < > " or control characters.
    const std::string odd = "a&b'c d.txt";
#else
    // An XML parser turns a bare tab in an attribute into a space, so this name survives only if
    // the tab is written as a character reference.
    const std::string odd = "a&b<c>\"d'e\tf.txt";
#endif
    // The values lie at the edges: the smallest and largest 64-bit times, and a size beyond 32
    // bits. The second range starts 2 bytes before the end of the first piece and is 9 long, so it
    // takes 2 bytes there and all 7 of the second piece, ending exactly where the pieces end.
    manifest.members = {
        {"Game/d\xC3\xA9j\xC3\xA0 vu/" + odd, 3, 04755, std::numeric_limits<int64_t>::min(),
         Sha256Of("abc"), 30, 3, kMethodStored},
        {"Game/big", uint64_t{5} << 40, 0644, std::numeric_limits<int64_t>::max(), Sha256Of(""),
         (uint64_t{1} << 40) - 2, 9, kMethodDeflated}};
    const GameManifest read = ReadGameManifest(WriteGameManifest(manifest));
    EXPECT_EQ(read.version, manifest.version);
    EXPECT_EQ(read.updatesFrom, manifest.updatesFrom);
    ASSERT_EQ(read.pieces.size(), 2u);
    // One loop serves pieces, folders and members, since the manifest above has two of each.
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(read.pieces[i].name, manifest.pieces[i].name);
        EXPECT_EQ(read.pieces[i].size, manifest.pieces[i].size);
        EXPECT_EQ(read.pieces[i].sha256, manifest.pieces[i].sha256);
        EXPECT_EQ(read.folders[i].path, manifest.folders[i].path);
        EXPECT_EQ(read.folders[i].mode, manifest.folders[i].mode);
        EXPECT_EQ(read.folders[i].modified, manifest.folders[i].modified);
        const ManifestMember& a = read.members[i];
        const ManifestMember& b = manifest.members[i];
        EXPECT_EQ(a.path, b.path);
        EXPECT_EQ(a.size, b.size);
        EXPECT_EQ(a.mode, b.mode);
        EXPECT_EQ(a.modified, b.modified);
        EXPECT_EQ(a.sha256, b.sha256);
        EXPECT_EQ(a.offset, b.offset);
        EXPECT_EQ(a.compressedSize, b.compressedSize);
        EXPECT_EQ(a.method, b.method);
    }
}

// The from text is replaced where it first occurs in the sound document, so it must be long enough
// to reach the place that is meant.
struct HostileRow {
    const char* name;
    std::string from;
    std::string to;
    const char* fault;  // a part of the message
};

class HostileManifest : public testing::TestWithParam<HostileRow> {};

TEST_P(HostileManifest, IsRefusedWithItsReason) {
    const HostileRow& row = GetParam();
    // An accepted document gives an empty fault, in which the expected part can't be found, so the
    // row fails.
    const std::string fault = FaultOf(Replaced(kSound, row.from, row.to));
    EXPECT_NE(fault.find(row.fault), std::string::npos) << fault;
    // Searching backwards from position 0 can match only at the start, so this checks the prefix
    // of the message.
    EXPECT_EQ(fault.rfind("manifest: ", 0), 0u) << fault;
}

// Occurs once in the document, in the first member, so a row can change that path and leave the
// second member as it is.
const std::string kA = "path=\"Game/a.txt\"";
const std::string kStored = "offset=\"40\" compressed=\"10\" method=\"0\"";

// The pieces hold 150 bytes: offset 111 plus 40 ends at 151, one too far. Offset
// 18446744073709551600 plus 40 wraps round to 24 in 64 bits, so a plain sum would seem to fit.
// Offset 49 touches the last byte of the first member's range, 40 to 50. The largest 64-bit count
// still parses and fails against the real number; one more is malformed. The second hash also
// belongs to a piece, so those rows add " offset" to reach the member.
INSTANTIATE_TEST_SUITE_P(
    Documents, HostileManifest,
    testing::Values(
        HostileRow{"Climbing", kA, "path=\"Game/../../etc/passwd\"", "path that is refused"},
        HostileRow{"ParentOnly", kA, "path=\"..\"", "path that is refused"},
        HostileRow{"Absolute", kA, "path=\"/etc/passwd\"", "path that is refused"},
        HostileRow{"DotComponent", kA, "path=\"Game/./a.txt\"", "path that is refused"},
        HostileRow{"EmptyComponent", kA, "path=\"Game//a.txt\"", "path that is refused"},
        HostileRow{"TrailingSlash", kA, "path=\"Game/a.txt/\"", "path that is refused"},
        HostileRow{"Backslash", kA, "path=\"Game\\a.txt\"", "path that is refused"},
        HostileRow{"EmptyPath", kA, "path=\"\"", "path that is refused"},
        HostileRow{"TwoEntriesOfOnePath", kA, "path=\"Game/b.bin\"", "two entries for Game/b.bin"},
        HostileRow{"FolderAsMember", kA, "path=\"Game\"", "two entries for Game"},
        HostileRow{"BelowAMember", kA, "path=\"Game/b.bin/x\"", "lies below the member Game/b.bin"},
        HostileRow{"FewerMembersThanStated", "members=\"2\"", "members=\"3\"", "not the"},
        HostileRow{"MoreMembersThanStated", "members=\"2\"", "members=\"1\"", "more members"},
        HostileRow{"MorePiecesThanStated", "pieces=\"2\"", "pieces=\"1\"", "more pieces"},
        HostileRow{"FewerFoldersThanStated", "folders=\"1\"", "folders=\"9\"", "not the"},
        HostileRow{"HugeCount", "members=\"2\"", "members=\"18446744073709551615\"", "not the"},
        HostileRow{"CountTooLarge", "members=\"2\"", "members=\"18446744073709551616\"",
                   "malformed members"},
        HostileRow{"TooManyPieces", "pieces=\"2\"", "pieces=\"1000\"", "more than 999 pieces"},
        HostileRow{"RangePastThePieces", "offset=\"90\"", "offset=\"111\"", "outside the pieces"},
        HostileRow{"RangeWrapsAround", "offset=\"90\"", "offset=\"18446744073709551600\"",
                   "outside the pieces"},
        HostileRow{"RangesOverlap", "offset=\"90\"", "offset=\"49\"", "overlap"},
        HostileRow{"StoredWithTwoSizes", kStored, "offset=\"40\" compressed=\"9\" method=\"0\"",
                   "stored with two sizes"},
        HostileRow{"UnknownMethod", kStored, "offset=\"40\" compressed=\"10\" method=\"12\"",
                   "method 12"},
        HostileRow{"UpperCaseHash", "sha256=\"" + kHashB + "\" offset",
                   "sha256=\"" + std::string(64, 'B') + "\" offset", "malformed sha256"},
        HostileRow{"ShortHash", "sha256=\"" + kHashB + "\" offset",
                   "sha256=\"" + std::string(63, 'b') + "\" offset", "malformed sha256"},
        HostileRow{"NoHash", "sha256=\"" + kHashB + "\" offset", "offset", "has no sha256"},
        HostileRow{"SignedSize", "size=\"300\"", "size=\"+300\"", "malformed size"},
        HostileRow{"HexSize", "size=\"300\"", "size=\"0x12c\"", "malformed size"},
        HostileRow{"ModeBeyondPermissions", "mode=\"644\"", "mode=\"100644\"", "malformed mode"},
        HostileRow{"TimeBeyond64Bits", "time=\"-5\"", "time=\"-9223372036854775809\"",
                   "malformed time"},
        HostileRow{"PieceNameWithAFolder", "name=\"g.zip.002\"", "name=\"../g.zip.002\"",
                   "name that is refused"},
        HostileRow{"TwoPiecesOfOneName", "name=\"g.zip.002\"", "name=\"g.zip.001\"",
                   "two pieces named"},
        HostileRow{"EmptyPiece", "size=\"50\"", "size=\"0\"", "size that is refused"},
        HostileRow{"PieceSizesOverflow", "size=\"50\"", "size=\"18446744073709551615\"",
                   "size that is refused"},
        HostileRow{"EmptyVersion", "version=\"2\"", "version=\"\"", "version that is refused"},
        HostileRow{"OtherRoot", "<manifest format", "<game format", "root element is game"},
        HostileRow{"LaterFormat", "format=\"1\"", "format=\"2\"", "format 2 is not known"},
        HostileRow{"NoPiece", "pieces=\"2\"", "pieces=\"0\"", "more pieces"},
        HostileRow{"DocumentType", "<manifest format",
                   "<!DOCTYPE m [<!ENTITY x \"y\">]><manifest format", "not a well-formed"},
        HostileRow{"NotWellFormed", "</manifest>", "</manifes>", "not a well-formed"}),
    [](const testing::TestParamInfo<HostileRow>& info) { return info.param.name; });

TEST(GameManifest, ALargerDocumentIsRefusedUnread) {
    std::string document = kSound;
    // Blanks after the closing tag leave the document well-formed, so the one byte over the limit
    // is the sole reason to refuse it.
    document.resize(kMaxManifestBytes + 1, ' ');
    EXPECT_NE(FaultOf(document).find("larger than"), std::string::npos);
    // Nesting is bounded as in the other documents.
    const std::string deep =
        Replaced(kSound, "</manifest>", test::Nested("x", test::kCrashingDepth) + "</manifest>");
    // The nested elements take 150,000 times 7 bytes, about 1 MB. The message is the one for a
    // malformed document and not the one for size, so the depth is what stops it.
    EXPECT_NE(FaultOf(deep).find("well-formed"), std::string::npos);
}

TEST(GameManifest, UnknownElementsAndAttributesAreIgnoredAndNamesCompareIgnoringCase) {
    // The inner call changes the update line and the outer one the folder line. The new <x/> lies
    // inside a known element and <later/> beside it, so unknown names are tried at both levels.
    const std::string document =
        Replaced(Replaced(kSound, "<update from=\"1\"/>",
                          "<UPDATE from=\"1\" why=\"x\"><x/></UPDATE><later/>"),
                 "<folder path", "<Folder extra=\"1\" path");
    const GameManifest manifest = ReadGameManifest(document);
    EXPECT_EQ(manifest.updatesFrom.size(), 1u);
    EXPECT_EQ(manifest.folders.size(), 1u);
}

// An expected span gives the piece's index, the offset within that piece and the number of bytes.
struct SpanRow {
    const char* name;
    uint64_t offset;
    uint64_t size;
    std::vector<PieceSpan> spans;
};

class PieceSpans : public testing::TestWithParam<SpanRow> {};

TEST_P(PieceSpans, CoverTheRangeInOrder) {
    // The pieces start at 0, 100 and 150 and end at 160. Their hashes are left empty, as splitting
    // a range needs only the sizes.
    const std::vector<ManifestPiece> pieces = {
        {"p.001", 100, {}}, {"p.002", 50, {}}, {"p.003", 10, {}}};
    EXPECT_EQ(PieceSpansOf(pieces, GetParam().offset, GetParam().size), GetParam().spans);
}

// A range ending at 100 stays in the first piece with no empty span after it, and one starting at
// 100 begins at 0 in the second. 61 bytes from 99 split into 1, 50 and 10. An empty range at 160,
// the very end, is allowed and gives no spans.
INSTANTIATE_TEST_SUITE_P(
    Ranges, PieceSpans,
    testing::Values(SpanRow{"InsideTheFirst", 10, 20, {{0, 10, 20}}},
                    SpanRow{"EndingAtABoundary", 90, 10, {{0, 90, 10}}},
                    SpanRow{"StartingAtABoundary", 100, 5, {{1, 0, 5}}},
                    SpanRow{"AcrossTwo", 95, 10, {{0, 95, 5}, {1, 0, 5}}},
                    SpanRow{"AcrossAll", 99, 61, {{0, 99, 1}, {1, 0, 50}, {2, 0, 10}}},
                    SpanRow{"Empty", 160, 0, {}}),
    [](const testing::TestParamInfo<SpanRow>& info) { return info.param.name; });

// 95 plus 6 is 101, one byte past the only piece, so a range that is partly covered raises too
// instead of being cut short. The second range starts beyond the end.
TEST(PieceSpansPastTheEnd, Raise) {
    const std::vector<ManifestPiece> pieces = {{"p.001", 100, {}}};
    EXPECT_THROW(PieceSpansOf(pieces, 95, 6), std::out_of_range);
    EXPECT_THROW(PieceSpansOf(pieces, 200, 1), std::out_of_range);
}

}  // namespace
