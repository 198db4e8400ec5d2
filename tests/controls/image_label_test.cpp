/*
 * Checks the label control by what it paints and how it answers the mouse: which text changes
 * cause a repaint, how background, alignment, fitting and wrapping show in the pixels, and how a
 * press, motion and release move the frame. The tests build their labels on the fixture's frame
 * through MakeLabel, then count paints, inspect a drawn image or send mouse events and read the
 * frame's position. Expected text positions come from TextWidth, measured in the label's own font,
 * so no pixel width of a text is written down here.
 */
#include "controls/image_label.h"

#include <wx/dcmemory.h>

#include "tests/controls/controls_fixture.h"

namespace {

const wxColour kBackground(0x1B, 0x1B, 0x1B);

class ImageLabelTest : public ControlsTest {
  protected:
    ImageLabel* MakeLabel(const wxString& text, int alignment, int style,
                          const wxColour& background = kBackground, wxSize size = {110, 15}) {
        return new ImageLabel(frame, wxID_ANY, wxPoint(290, 376), size, text, *wxNORMAL_FONT,
                              *wxWHITE, alignment, wxNullBitmap, background, style);
    }

    // The bitmap only gives the memory context something to draw on; its 10 by 10 pixels do not
    // limit the extent that is measured.
    static int TextWidth(const wxString& text) {
        wxBitmap probe(10, 10);
        wxMemoryDC dc(probe);
        dc.SetFont(*wxNORMAL_FONT);
        return dc.GetTextExtent(text).x;
    }
};

TEST_F(ImageLabelTest, SetLabelRedrawsOnlyForADifferentText) {
    // Without fitting, so that only the redraw (not a resize) can paint.
    ImageLabel* label = MakeLabel("0KBps", wxALIGN_RIGHT, 0);
    ASSERT_TRUE(PumpUntil([&] { return label->IsShownOnScreen(); }));
    PaintCounter paints(label);
    Pump();
    // Paints owed to the first showing must be drained before this baseline is taken, or they
    // would be counted as redraws caused by SetLabel.
    const int settled = paints.count;

    label->SetLabel("0KBps");
    Pump();
    EXPECT_EQ(paints.count, settled);

    // Differs from the old text in letter case only, so a comparison that ignores case would miss
    // this redraw.
    label->SetLabel("0KBPS");
    EXPECT_TRUE(PumpUntil([&] { return paints.count > settled; }));
    EXPECT_EQ(label->GetLabel(), "0KBPS");
}

TEST_F(ImageLabelTest, BackgroundColourFillsTheLabel) {
    const wxImage drawn = DrawnOn(MakeLabel("", 0, ImageLabel::kFitText), *wxRED);
    EXPECT_EQ(PixelAt(drawn, 0, 0), kBackground);
    // The last pixel of a 110 by 15 label: the fill has to reach the far corner.
    EXPECT_EQ(PixelAt(drawn, 109, 14), kBackground);
}

TEST_F(ImageLabelTest, WithoutBackgroundColourLeavesWhatIsBelow) {
    const wxImage drawn = DrawnOn(MakeLabel("", 0, ImageLabel::kFitText, wxNullColour), *wxRED);
    EXPECT_EQ(PixelAt(drawn, 0, 0), *wxRED);
}

TEST_F(ImageLabelTest, RightAlignedFittedTextEndsAtTheRightEdge) {
    const wxString text = "1.5 KB";
    ImageLabel* label = MakeLabel(text, wxALIGN_RIGHT, ImageLabel::kFitText);
    const int first = FirstInkColumn(DrawnOn(label, kBackground), kBackground);
    // The text's advance box ends at the right edge, so it starts at the label's width less its
    // own: a text of 40 pixels would start at column 70.
    const int start = 110 - TextWidth(text);
    // Glyphs may start a pixel or two inside their advance box.
    EXPECT_GE(first, start);
    EXPECT_LE(first, start + 3);
}

TEST_F(ImageLabelTest, FittedLabelGrowsToALongerText) {
    const wxString text = "A text far wider than one hundred and ten pixels";
    // If the text fitted into 110 pixels the label would have no reason to grow, and the width
    // expected below would be wrong.
    ASSERT_GT(TextWidth(text), 110);
    ImageLabel* label = MakeLabel(text, wxALIGN_RIGHT, ImageLabel::kFitText);
    DrawnOn(label, kBackground);
    EXPECT_EQ(label->GetSize().x, TextWidth(text));
}

TEST_F(ImageLabelTest, WrappingStyleBreaksTheTextAtTheLabelWidth) {
    const wxString text = "wrap wrap wrap wrap wrap wrap wrap";
    // Room for two of the seven words, so the wrapped text takes about four lines against one,
    // well over the factor of two tested below.
    const int width = TextWidth("wrap wrap ");
    ImageLabel* label = MakeLabel(text, 0, 0x20, kBackground, wxSize(width, 60));
    const wxImage wrapped = DrawnOn(label, kBackground);
    ImageLabel* plain = MakeLabel(text, 0, 0, kBackground, wxSize(width, 60));
    const wxImage unwrapped = DrawnOn(plain, kBackground);
    EXPECT_GT(InkRows(wrapped, kBackground), 2 * InkRows(unwrapped, kBackground));
}

TEST_F(ImageLabelTest, DraggingALabelMovesItsWindowByThePointerDelta) {
    ImageLabel* label = MakeLabel("drag me", 0, ImageLabel::kFitText);
    ASSERT_TRUE(PumpUntil([&] { return label->IsShownOnScreen(); }));
    const wxPoint start = frame->GetPosition();
    SendMouse(label, wxEVT_LEFT_DOWN, wxPoint(5, 5), true);
    SendMouse(label, wxEVT_MOTION, wxPoint(25, 15), true);
    EXPECT_EQ(frame->GetPosition(), start + wxPoint(20, 10));
    SendMouse(label, wxEVT_LEFT_UP, wxPoint(25, 15));
    EXPECT_FALSE(label->HasCapture());
    // Sent just like the motion of a drag, so only the release before it can keep the frame still.
    SendMouse(label, wxEVT_MOTION, wxPoint(60, 60), true);
    EXPECT_EQ(frame->GetPosition(), start + wxPoint(20, 10)) << "released: no more dragging";
}

TEST_F(ImageLabelTest, MotionWithoutAPressOnTheHandleMovesNothing) {
    ImageLabel* label = MakeLabel("drag me", 0, ImageLabel::kFitText);
    const wxPoint start = frame->GetPosition();
    // The same motion as in the drag test, but with no press before it to give a starting point.
    SendMouse(label, wxEVT_MOTION, wxPoint(25, 15), true);
    EXPECT_EQ(frame->GetPosition(), start);
}

}  // namespace
