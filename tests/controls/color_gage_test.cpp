/*
 * Checks a ColorGage in two ways. Its drawing is rendered into a bitmap with DrawnOn and judged by
 * single pixels, which needs no paint event; its repainting and dragging are tested on the shown
 * frame, where PaintCounter counts paint events. The gauges come from MakeGage, whose size of 444
 * by 20 fixes the coordinates used throughout.
 */
#include "controls/color_gage.h"

#include <wx/dcmemory.h>

#include "tests/controls/controls_fixture.h"

namespace {

// Three unlike colours, so one pixel tells empty gauge, bar and outline apart.
const wxColour kEmpty("#424242");
const wxColour kBar("#F62E2E");
const wxColour kBorder("#252525");

class ColorGageTest : public ControlsTest {
  protected:
    // The frame is the parent and deletes the gauge with itself, so tests must not free it.
    ColorGage* MakeGage(const wxColour& border = kBorder, const wxString& label = "") {
        return new ColorGage(frame, wxID_ANY, wxPoint(20, 398), wxSize(444, 20), label,
                             *wxNORMAL_FONT, *wxWHITE, kEmpty, kBar, border);
    }
};

struct BarCase {
    int percent;
    // May lie beyond the gauge: 150 per cent of 444 is 666, so the last column is 665.
    int lastBarColumn;  // -1: no bar
};

class ColorGageBarTest : public ColorGageTest, public testing::WithParamInterface<BarCase> {};

TEST_P(ColorGageBarTest, DrawsTheBarOverTheEmptyGauge) {
    ColorGage* gage = MakeGage();
    gage->SetPercent(GetParam().percent);
    const wxImage drawn = DrawnOn(gage, *wxWHITE);
    const int last = GetParam().lastBarColumn;
    if (last < 0) {
        EXPECT_EQ(PixelAt(drawn, 5, 10), kEmpty);
    } else {
        // Samples just inside the outline: column 144 for 33 per cent, and 442, next to the right
        // border, when the bar overruns the gauge.
        EXPECT_EQ(PixelAt(drawn, std::min(last - 1, 442), 10), kBar);
        // A bar that reaches the right edge leaves no empty column to look at.
        if (last < 443) {
            EXPECT_EQ(PixelAt(drawn, last + 1, 10), kEmpty);
        }
    }
    EXPECT_EQ(PixelAt(drawn, 0, 0), kBorder);
    EXPECT_EQ(PixelAt(drawn, 443, 19), kBorder);
}

// 33 per cent of 444 pixels is a bar 146 wide: columns 0 to 145, 145 its outline.
INSTANTIATE_TEST_SUITE_P(Percentages, ColorGageBarTest,
                         testing::Values(BarCase{33, 145}, BarCase{0, -1}, BarCase{-3, -1},
                                         BarCase{150, 665}));

TEST_F(ColorGageTest, BarOutlineIsTheBorderColour) {
    ColorGage* gage = MakeGage();
    gage->SetPercent(33);
    const wxImage drawn = DrawnOn(gage, *wxWHITE);
    EXPECT_EQ(PixelAt(drawn, 145, 10), kBorder);
    EXPECT_EQ(PixelAt(drawn, 144, 10), kBar);
}

TEST_F(ColorGageTest, WithoutBorderColourTheDefaultPenOutlines) {
    const wxImage drawn = DrawnOn(MakeGage(wxNullColour), *wxWHITE);
    // The default pen is black (give or take the renderer's rounding).
    const wxColour outline = PixelAt(drawn, 0, 0);
    // The three channels together must stay below 48.
    EXPECT_LT(outline.Red() + outline.Green() + outline.Blue(), 3 * 0x10) << outline.GetAsString();
    EXPECT_EQ(PixelAt(drawn, 5, 10), kEmpty);
}

TEST_F(ColorGageTest, SetPercentRedrawsOnlyForANewValue) {
    ColorGage* gage = MakeGage();
    // A window that is not on screen gets no paint events, and the counts would prove nothing.
    ASSERT_TRUE(PumpUntil([&] { return gage->IsShownOnScreen(); }));
    gage->SetPercent(10);
    PaintCounter paints(gage);
    Pump();
    // Taken after pumping, so that paints still due from showing the gauge and from the first
    // SetPercent are not charged to the calls below.
    const int settled = paints.count;
    gage->SetPercent(10);
    Pump();
    EXPECT_EQ(paints.count, settled);
    gage->SetPercent(11);
    EXPECT_TRUE(PumpUntil([&] { return paints.count > settled; }));
    EXPECT_EQ(gage->GetPercent(), 11);
}

TEST_F(ColorGageTest, SetPercentAndLabelAlwaysRedraws) {
    ColorGage* gage = MakeGage();
    ASSERT_TRUE(PumpUntil([&] { return gage->IsShownOnScreen(); }));
    PaintCounter paints(gage);
    Pump();
    const int settled = paints.count;
    // The label is the one the gauge was made with, so the redraw cannot come from a changed
    // caption.
    gage->SetPercentAndLabel(0, "");
    EXPECT_TRUE(PumpUntil([&] { return paints.count > settled; }));
}

TEST_F(ColorGageTest, CaptionIsDrawnInsideTheGauge) {
    ColorGage* gage = MakeGage(kBorder, "1.5 MB / 3.0 MB");
    const wxImage drawn = DrawnOn(gage, *wxWHITE);
    bool white = false;
    for (int x = 10; x < 200 && !white; ++x) {
        for (int y = 3; y < 19 && !white; ++y) {
            // Red and green must both be high: the bar colour has strong red but a green of only
            // 0x2E, so it cannot pass for text.
            white = drawn.GetRed(x, y) > 200 && drawn.GetGreen(x, y) > 200;
        }
    }
    EXPECT_TRUE(white);
    EXPECT_EQ(PixelAt(drawn, 5, 10), kEmpty);
}

TEST_F(ColorGageTest, DraggingTheGaugeMovesItsWindow) {
    ColorGage* gage = MakeGage();
    ASSERT_TRUE(PumpUntil([&] { return gage->IsShownOnScreen(); }));
    const wxPoint start = frame->GetPosition();
    SendMouse(gage, wxEVT_LEFT_DOWN, wxPoint(5, 5), true);
    SendMouse(gage, wxEVT_MOTION, wxPoint(2, 12), true);
    SendMouse(gage, wxEVT_LEFT_UP, wxPoint(2, 12));
    // The pointer went from (5, 5) to (2, 12) in gauge coordinates, so the frame moves by 2 - 5 =
    // -3 and 12 - 5 = 7.
    EXPECT_EQ(frame->GetPosition(), start + wxPoint(-3, 7));
}

}  // namespace
