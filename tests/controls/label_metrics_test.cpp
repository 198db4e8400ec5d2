/*
 * Checks the layout arithmetic behind labels, buttons and gauges with tables of cases: longest
 * line, size of a text, wrapping, placing text and the width of a bar. FixedExtent and FixedWidth
 * take the place of a real font where text is measured, so the expected numbers can be worked out
 * by hand; a single test measures through a real drawing context instead. Each table feeds a
 * parameterised test that makes one call and compares the result with the case's expected value.
 * The layout functions for buttons and fitted labels receive a text size that is already measured.
 */
#include "controls/label_metrics.h"

#include <gtest/gtest.h>

#include <wx/bitmap.h>
#include <wx/dcmemory.h>

namespace {

// A monospaced stand-in: 10 pixels a character, 12 a line; "\n" is not drawn.
wxSize FixedExtent(const wxString& text) {
    // The height stays 12 even for a text with line breaks in it, so MeasureLabel has to count the
    // lines itself to reach 24 or 36.
    return {10 * static_cast<int>(text.length()), 12};
}
int FixedWidth(wxUniChar c) {
    return c == '\n' ? 0 : 10;
}

struct LongestCase {
    const char* label;
    const char* longest;
};

class LongestLineTest : public testing::TestWithParam<LongestCase> {};

// The first of several equally long lines wins, as abc does over xyz. Empty lines are passed over
// when another line has characters, and an empty label gives an empty result.
TEST_P(LongestLineTest, PicksTheLineWithMostCharacters) {
    EXPECT_EQ(LongestLine(GetParam().label), GetParam().longest);
}

INSTANTIATE_TEST_SUITE_P(Lines, LongestLineTest,
                         testing::Values(LongestCase{"", ""}, LongestCase{"abc", "abc"},
                                         LongestCase{"ab\nabcd\nxy", "abcd"},
                                         LongestCase{"abc\nxyz", "abc"},
                                         LongestCase{"\n\nab\n", "ab"},
                                         LongestCase{"x\nlast line", "last line"}));

struct MeasureCase {
    const char* label;
    wxSize size;
};

class MeasureLabelTest : public testing::TestWithParam<MeasureCase> {};

// A final line break counts as one more line: "a\n" is 10 wide but 2 * 12 = 24 high. For
// "one\ntwo\nthree" the width is that of three, 5 * 10 = 50, and the height is 3 * 12 = 36.
TEST_P(MeasureLabelTest, IsLongestLineByLineHeightTimesLines) {
    EXPECT_EQ(MeasureLabel(GetParam().label, FixedExtent), GetParam().size);
}

INSTANTIATE_TEST_SUITE_P(Labels, MeasureLabelTest,
                         testing::Values(MeasureCase{"abc", {30, 12}},
                                         MeasureCase{"ab\nabcd", {40, 24}},
                                         MeasureCase{"a\n", {10, 24}},
                                         MeasureCase{"one\ntwo\nthree", {50, 36}}));

TEST(MeasureLabelOnContext, TwoLinesAreTwiceOneLineHighAndAsWideAsTheLongerLine) {
    wxBitmap bitmap(50, 50);
    wxMemoryDC dc(bitmap);
    // Set before either measurement, so that both use the same font and can be compared exactly.
    dc.SetFont(*wxNORMAL_FONT);
    const wxSize one = dc.GetTextExtent("Wide line");
    const wxSize two = MeasureLabel(dc, "Wide line\nab");
    EXPECT_EQ(two.x, one.x);
    EXPECT_EQ(two.y, 2 * one.y);
}

struct WrapCase {
    const char* label;
    int width;
    const char* wrapped;
};

class WrapLabelTest : public testing::TestWithParam<WrapCase> {};

// A line may fill the width exactly. At 10 pixels a character and a width of 30, abc reaches 30
// and d would reach 40, so the break goes before d. A width of 39 gives the same result, and only
// 40 lets d stay on the first line.
TEST_P(WrapLabelTest, BreaksBeforeTheCharacterThatOverflows) {
    EXPECT_EQ(WrapLabel(GetParam().label, GetParam().width, FixedWidth), GetParam().wrapped);
}

INSTANTIATE_TEST_SUITE_P(
    Widths, WrapLabelTest,
    testing::Values(WrapCase{"abcdef", 30, "abc\ndef"}, WrapCase{"abcdef", 39, "abc\ndef"},
                    WrapCase{"abcdef", 40, "abcd\nef"}, WrapCase{"abcdef", 60, "abcdef"},
                    // An existing break does not restart the running width.
                    WrapCase{"ab\ncd", 30, "ab\nc\nd"},
                    // Too narrow for one character: one a line, no empty first line.
                    WrapCase{"abc", 5, "a\nb\nc"}, WrapCase{"", 30, ""}));

struct ButtonCase {
    const char* name;
    wxSize button;
    wxSize text;
    wxSize offset;
    bool alignRight;
    ButtonLabelLayout expected;
};

class ButtonLabelTest : public testing::TestWithParam<ButtonCase> {};

// The height offset is added to the button's height before halving. FitsWithOffset gives (47 - 5)
// / 2 - 14 / 2 = 14 down and 135 / 2 - 60 / 2 = 37 across, in whole numbers; added after halving,
// the offset would give 11 instead of 14. In the right-aligned cases the text starts at 0.
TEST_P(ButtonLabelTest, GrowsShiftsAndPlacesTheLabel) {
    const ButtonCase& c = GetParam();
    const ButtonLabelLayout got = LayOutButtonLabel(c.button, c.text, c.offset, c.alignRight);
    EXPECT_EQ(got.size, c.expected.size);
    // The shift is how far a right-aligned button moves left when it grows, 95 - 80 = 15, so that
    // its right edge stays where it was. It is 0 for a centred button and for one that does not
    // grow.
    EXPECT_EQ(got.shift, c.expected.shift);
    EXPECT_EQ(got.text, c.expected.text);
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, ButtonLabelTest,
    testing::Values(
        // 100 pixels of text on 80: the button becomes 95 and the text starts at 47 - 50.
        ButtonCase{"CentredGrows", {80, 30}, {100, 12}, {0, 0}, false, {{95, 30}, 0, {-3, 9}}},
        ButtonCase{
            "RightGrowsAndShifts", {80, 30}, {100, 12}, {0, 0}, true, {{95, 30}, 15, {0, 9}}},
        // Drawn again at its new width it no longer moves.
        ButtonCase{"RightSecondDrawing", {95, 30}, {100, 12}, {0, 0}, true, {{95, 30}, 0, {0, 9}}},
        ButtonCase{"FitsWithOffset", {135, 47}, {60, 14}, {0, -5}, false, {{135, 47}, 0, {37, 14}}},
        // A width offset must not walk a right-aligned button left.
        ButtonCase{"RightWidthOffset", {135, 47}, {60, 14}, {10, 0}, true, {{135, 47}, 0, {0, 16}}},
        ButtonCase{"GrowsInHeight", {50, 10}, {30, 24}, {0, 0}, false, {{50, 24}, 0, {10, 0}}}),
    [](const testing::TestParamInfo<ButtonCase>& info) { return std::string(info.param.name); });

struct FittedCase {
    const char* name;
    wxSize label;
    wxSize text;
    int alignment;
    FittedLabelLayout expected;
};

class FittedLabelTest : public testing::TestWithParam<FittedCase> {};

// The label grows in each direction on its own and never shrinks to the text. Right alignment
// starts at 110 - 60 = 50, centring at (110 - 60) / 2 = 25, and the text is centred in height, (15
// - 13) / 2 = 1. The alignment is compared as a whole value: wxALIGN_CENTRE contains the
// horizontal centre bit and still ends up on the left.
TEST_P(FittedLabelTest, GrowsToTheTextAndAligns) {
    const FittedCase& c = GetParam();
    const FittedLabelLayout got = LayOutFittedLabel(c.label, c.text, c.alignment);
    EXPECT_EQ(got.size, c.expected.size);
    EXPECT_EQ(got.text, c.expected.text);
}

INSTANTIATE_TEST_SUITE_P(
    Labels, FittedLabelTest,
    testing::Values(
        FittedCase{"Right", {110, 15}, {60, 13}, wxALIGN_RIGHT, {{110, 15}, {50, 1}}},
        FittedCase{"RightTooLong", {110, 15}, {130, 13}, wxALIGN_RIGHT, {{130, 15}, {0, 1}}},
        FittedCase{"Centre", {110, 15}, {60, 13}, wxALIGN_CENTER_HORIZONTAL, {{110, 15}, {25, 1}}},
        FittedCase{"Left", {110, 15}, {60, 13}, 0, {{110, 15}, {0, 1}}},
        FittedCase{"OtherValueIsLeft", {110, 15}, {60, 13}, wxALIGN_CENTRE, {{110, 15}, {0, 1}}},
        FittedCase{"Taller", {180, 14}, {60, 30}, 0, {{180, 30}, {0, 0}}}),
    [](const testing::TestParamInfo<FittedCase>& info) { return std::string(info.param.name); });

struct BarCase {
    int width;
    double percent;
    int bar;
};

class GaugeBarTest : public testing::TestWithParam<BarCase> {};

// The fraction is cut off, not rounded: 33 percent of 444 is 146.52 and gives 146. A negative
// percentage gives 0, but one above 100 is not capped, so 150 gives 666, wider than the gauge
// itself.
TEST_P(GaugeBarTest, IsTheTruncatedShareOfTheWidth) {
    EXPECT_EQ(GaugeBarWidth(GetParam().width, GetParam().percent), GetParam().bar);
}

INSTANTIATE_TEST_SUITE_P(Percentages, GaugeBarTest,
                         testing::Values(BarCase{444, 33, 146}, BarCase{444, 0, 0},
                                         BarCase{444, 100, 444}, BarCase{444, 150, 666},
                                         BarCase{444, -5, 0}, BarCase{444, 1, 4}));

}  // namespace
