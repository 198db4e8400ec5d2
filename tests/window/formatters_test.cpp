/*
 * Pins the exact texts that the size, rate, progress, remaining-time and path formatters return,
 * and which texts count as an address. Apart from the rate checks, each group pairs a case struct
 * with a parameterised test: the table supplies input and expected result, and one test body calls
 * the function and compares. The stream operators let GoogleTest print a readable parameter when a
 * case fails. No state passes from one case to another.
 */
#include "window/formatters.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct SizeCase {
    uint64_t value;
    const char* text;
};

// Without this operator GoogleTest would print the struct as raw bytes, pointer included.
std::ostream& operator<<(std::ostream& out, const SizeCase& c) {
    return out << c.value;
}

class HumanReadableSizeTest : public testing::TestWithParam<SizeCase> {};

TEST_P(HumanReadableSizeTest, Writes1024BasedUnits) {
    EXPECT_EQ(HumanReadableSize(GetParam().value), GetParam().text);
}

// Zero reads as unknown, not as "0 B". Below 1024 the count stays whole; from there on one decimal
// is shown, so 1536 / 1024 gives 1.5 KB. TB is the last unit: UINT64_MAX is about 2^64 / 2^40 =
// 16777216 TB, which must neither move to a larger unit nor overflow.
INSTANTIATE_TEST_SUITE_P(Cases, HumanReadableSizeTest,
                         testing::Values(SizeCase{0, "Not available"}, SizeCase{1, "1 B"},
                                         SizeCase{1023, "1023 B"}, SizeCase{1024, "1.0 KB"},
                                         SizeCase{1536, "1.5 KB"}, SizeCase{1048576, "1.0 MB"},
                                         SizeCase{5ull * 1073741824ull / 2, "2.5 GB"},
                                         SizeCase{3ull << 40, "3.0 TB"},
                                         SizeCase{UINT64_MAX, "16777216.0 TB"}));

// The speed goes through the same size texts, so a speed of 0 fills in "Not available". A template
// without the placeholder comes back unchanged.
TEST(FormatRateTest, ReplacesEverySpeed) {
    EXPECT_EQ(FormatRate("#{speed}/s", 1536), "1.5 KB/s");
    EXPECT_EQ(FormatRate("#{speed} (#{speed})", 1023), "1023 B (1023 B)");
    EXPECT_EQ(FormatRate("#{speed}/s", 0), "Not available/s");
    EXPECT_EQ(FormatRate("no placeholder", 10), "no placeholder");
}

struct ProgressCase {
    const char* tmpl;
    uint64_t total;
    uint64_t done;
    // True writes the done amount as a bare number without a unit: 123456789 stays as it is, and 0
    // gives "0" instead of "Not available". The total is not affected by it.
    bool plainDone;
    const char* text;
};

// The suffix tells apart the two rows with total 2048 and done 0, which differ only in the flag.
std::ostream& operator<<(std::ostream& out, const ProgressCase& c) {
    return out << c.tmpl << "_" << c.total << "_" << c.done << (c.plainDone ? "_plain" : "");
}

class FormatProgressTest : public testing::TestWithParam<ProgressCase> {};

TEST_P(FormatProgressTest, FillsDownloadedAndTotal) {
    const ProgressCase& c = GetParam();
    EXPECT_EQ(FormatProgress(c.tmpl, c.total, c.done, c.plainDone), c.text);
}

// An amount whose placeholder is absent is ignored: the last row has a done amount of 1 that
// appears nowhere, while its total is filled in twice.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormatProgressTest,
    testing::Values(ProgressCase{"#{downloaded} / #{total}", 2048, 1536, false, "1.5 KB / 2.0 KB"},
                    ProgressCase{"#{downloaded} / #{total}", 2048, 0, true, "0 / 2.0 KB"},
                    ProgressCase{"#{downloaded} / #{total}", 2048, 0, false,
                                 "Not available / 2.0 KB"},
                    ProgressCase{"#{downloaded} / #{total}", 0, 0, true, "0 / Not available"},
                    ProgressCase{"#{downloaded}", 0, 123456789, true, "123456789"},
                    ProgressCase{"#{total} of #{total}", 1024, 1, false, "1.0 KB of 1.0 KB"}));

struct RemainingCase {
    const char* format;
    uint64_t milliseconds;
    const char* text;
};

std::ostream& operator<<(std::ostream& out, const RemainingCase& c) {
    return out << c.format << "_" << c.milliseconds;
}

class FormatRemainingTest : public testing::TestWithParam<RemainingCase> {};

// Fractions are cut, not rounded: 61999 ms is 61 whole seconds and gives 01:01. Hours do not wrap
// at 24. Larger spans are clamped to 2147483646 ms, so 2147483647 and UINT64_MAX give the same
// text.
TEST_P(FormatRemainingTest, FormatsTimeSpan) {
    const RemainingCase& c = GetParam();
    EXPECT_EQ(FormatRemaining(c.format, c.milliseconds), c.text);
}

// 2147483646 ms is 596:31:23.646, one millisecond short of the 32-bit limit.
INSTANTIATE_TEST_SUITE_P(Cases, FormatRemainingTest,
                         testing::Values(RemainingCase{"%H:%M:%S", 0, "00:00:00"},
                                         RemainingCase{"%H:%M:%S", 3723000, "01:02:03"},
                                         RemainingCase{"%M:%S", 61999, "01:01"},
                                         RemainingCase{"%H:%M:%S.%l", 2147483645, "596:31:23.645"},
                                         RemainingCase{"%H:%M:%S.%l", 2147483646, "596:31:23.646"},
                                         RemainingCase{"%H:%M:%S.%l", 2147483647, "596:31:23.646"},
                                         RemainingCase{"%H:%M:%S.%l", UINT64_MAX,
                                                       "596:31:23.646"}));

struct UrlCase {
    const char* text;
    bool url;
};

// The quotes make an empty text and surrounding blanks visible in the output.
std::ostream& operator<<(std::ostream& out, const UrlCase& c) {
    return out << "\"" << c.text << "\"";
}

class IsUrlTest : public testing::TestWithParam<UrlCase> {};

TEST_P(IsUrlTest, KnowsAddresses) {
    EXPECT_EQ(IsUrl(GetParam().text), GetParam().url);
}

// Blanks, tabs and line breaks before the address are skipped, but then the scheme must follow at
// once, in lower case and with both slashes. An address inside a page's markup therefore does not
// count, nor does the file scheme.
INSTANTIATE_TEST_SUITE_P(Cases, IsUrlTest,
                         testing::Values(UrlCase{"http://example.com/", true},
                                         UrlCase{"  \t\nhttps://example.com/news  ", true},
                                         UrlCase{"ftp://files.example.com", true},
                                         UrlCase{"HTTPS://example.com/", false},
                                         UrlCase{"<html><body>https://x</body></html>", false},
                                         UrlCase{"file:///etc/passwd", false},
                                         UrlCase{"http:/example.com", false}, UrlCase{"", false}));

struct ShortenCase {
    const char* text;
    char separator;
    // Each row uses 2, which keeps two parts at either end. A leading separator makes an empty
    // first part, so "/home" already counts as two.
    int n;
    const char* shown;
};

std::ostream& operator<<(std::ostream& out, const ShortenCase& c) {
    return out << c.text;
}

class ShortenPathTest : public testing::TestWithParam<ShortenCase> {};

TEST_P(ShortenPathTest, KeepsHeadAndTail) {
    const ShortenCase& c = GetParam();
    EXPECT_EQ(ShortenPath(c.text, c.separator, c.n), c.shown);
}

// The third row splits into "", home, player, Games and x: two parts at each end leave just
// "player" to replace. "/home/player/x" has only four parts, so nothing lies between head and tail
// and the text stays whole.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShortenPathTest,
    testing::Values(ShortenCase{"C:\\Games\\Studio\\Some Game\\Client\\Data", '\\', 2,
                                "C:\\Games\\...\\Client\\Data"},
                    ShortenCase{"/home/player/Games/Studio/Some Game/Client", '/', 2,
                                "/home/.../Some Game/Client"},
                    ShortenCase{"/home/player/Games/x", '/', 2, "/home/.../Games/x"},
                    // Another system's separator is no separator.
                    ShortenCase{"C:/Games/Studio/Some Game/Client/Data", '\\', 2,
                                "C:/Games/Studio/Some Game/Client/Data"},
                    // Head and tail that would meet or overlap: the whole text.
                    ShortenCase{"/home/player/x", '/', 2, "/home/player/x"},
                    ShortenCase{"C:\\a\\b\\c", '\\', 2, "C:\\a\\b\\c"},
                    ShortenCase{"folder/file", '/', 2, "folder/file"},
                    ShortenCase{"plain", '/', 2, "plain"}));

}  // namespace
