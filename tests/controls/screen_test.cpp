// Tests that move the real pointer or read what reached the screen. They share
// the X server's one pointer and stacking order, so they run alone.
#include <algorithm>

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/uiaction.h>

#include "controls/image_button.h"
#include "controls/image_label.h"
#include "controls/regular_window.h"
#include "resources/artwork.h"
#include "tests/controls/controls_fixture.h"

namespace {

// What window shows on screen in rect, read back through the X server.
wxImage ScreenPixels(wxWindow* window, const wxRect& rect) {
    wxBitmap shot(rect.GetSize());
    wxClientDC source(window);
    wxMemoryDC target(shot);
    target.Blit(0, 0, rect.width, rect.height, &source, rect.x, rect.y);
    // Takes the bitmap out of the drawing context, so that the finished copy can be read from it.
    target.SelectObject(wxNullBitmap);
    return shot.ConvertToImage();
}

bool AllOf(const wxImage& image, const wxColour& colour) {
    // Relies on InkRows counting the rows that hold a pixel of another colour than the one given.
    return InkRows(image, colour) == 0;
}

class ScreenTest : public SkinWindowTest {
  protected:
    // Call MakeWindow first: the button becomes a child of window, which deletes it along with
    // itself. It sits in the top right corner of the skin, 585 + 35 = 620, and its clicks go to
    // sink.
    ImageButton* CloseButton() {
        const artwork::ButtonPictures close = artwork::CloseButton();
        return new ImageButton(window, wxID_ANY, wxPoint(585, 0), wxSize(35, 35), "", wxNullFont,
                               wxNullColour, close.normal, wxNullBitmap, close.hover, close.pressed,
                               &sink, wxALIGN_CENTRE, wxNullColour, wxSize(0, 0));
    }

    ClickSink sink;
};

TEST_F(ScreenTest, FramePaintsItsPicture) {
    MakeWindow();
    const wxImage skin = artwork::Image(artwork::Picture::FrameBackground);
    // The picture reaches the screen some time after the window is made, so the screen is read
    // again on each try until the points match.
    EXPECT_TRUE(PumpUntil([&] {
        const wxImage seen = ScreenPixels(window, wxRect(0, 0, 620, 500));
        for (const wxPoint& p : {wxPoint(300, 10), wxPoint(300, 480), wxPoint(600, 400)}) {
            if (seen.GetRed(p.x, p.y) != skin.GetRed(p.x, p.y) ||
                seen.GetGreen(p.x, p.y) != skin.GetGreen(p.x, p.y)) {
                return false;
            }
        }
        return true;
    }));
}

TEST_F(ScreenTest, RealPointerClickQueuesExactlyOneClick) {
    MakeWindow();
    ImageButton* button = CloseButton();
    ASSERT_TRUE(PumpUntil([&] { return button->IsShownOnScreen(); }));
    wxUIActionSimulator sim;
    // The middle of the 35 pixel button.
    sim.MouseMove(button->GetScreenPosition() + wxPoint(17, 17));
    // The hover state shows that the pointer's move has reached the button, so the click that
    // follows finds it ready.
    ASSERT_TRUE(PumpUntil([&] { return button->GetState() == ImageButton::Hovered; }));
    sim.MouseClick();
    ASSERT_TRUE(PumpUntil([&] { return !sink.ids.empty(); }));
    // A second click would arrive with the same events.
    Pump();
    EXPECT_EQ(sink.ids, std::vector<int>{button->GetId()});
    // Far to the left of the button, which starts at 585, so that the button has to notice the
    // pointer leaving.
    sim.MouseMove(window->GetScreenPosition() + wxPoint(300, 200));
    EXPECT_TRUE(PumpUntil([&] { return button->GetState() == ImageButton::Normal; }));
}

TEST_F(ScreenTest, RealPointerDragMovesTheFrame) {
    MakeWindow();
    wxUIActionSimulator sim;
    // The window stands at (120, 90), so the press lands at (300, 360) inside it. The move to
    // (340, 385) is a delta of (40, 25), which should bring the window to (160, 115).
    sim.MouseMove(wxPoint(120 + 300, 90 + 360));
    Pump();
    sim.MouseDown();
    // The press is handled before the pointer moves on; otherwise the drag could take a later
    // point as its start.
    Pump();
    sim.MouseMove(wxPoint(120 + 340, 90 + 385));
    Pump();
    sim.MouseUp();
    // Both conditions are needed: the window can be in place before the release has been handled
    // and the capture given up.
    EXPECT_TRUE(PumpUntil([this] {
        return !window->HasCapture() && window->GetScreenPosition() == wxPoint(160, 115);
    })) << window->GetScreenPosition().x
        << "," << window->GetScreenPosition().y;
}

TEST_F(ScreenTest, APressOnAnImageButtonDoesNotDrag) {
    MakeWindow();
    ImageButton* button = CloseButton();
    ASSERT_TRUE(PumpUntil([&] { return button->IsShownOnScreen(); }));
    wxUIActionSimulator sim;
    sim.MouseMove(button->GetScreenPosition() + wxPoint(17, 17));
    Pump();
    sim.MouseDown();
    Pump();
    // Left of the button and below it, but still over the window. If the press had started a drag
    // from (17, 17), the window would move by (-57, 43).
    sim.MouseMove(button->GetScreenPosition() + wxPoint(-40, 60));
    Pump();
    sim.MouseUp();
    // Give a drag the time it would need to show.
    PumpUntil([this] { return window->GetScreenPosition() != wxPoint(120, 90); });
    EXPECT_EQ(window->GetScreenPosition(), wxPoint(120, 90));
    EXPECT_TRUE(sink.ids.empty()) << "released outside the button";
}

TEST_F(ScreenTest, SeeThroughLabelLeavesNoTraceOfItsOldText) {
    MakeWindow();
    // The footer of the skin is one flat colour.
    const wxRect area(300, 475, 200, 15);
    const wxImage skin = artwork::Image(artwork::Picture::FrameBackground);
    const wxColour ground(skin.GetRed(300, 475), skin.GetGreen(300, 475), skin.GetBlue(300, 475));
    // If the skin were not flat here, the last check could not hold even with the text gone.
    ASSERT_TRUE(AllOf(skin.GetSubImage(area), ground));
    ImageLabel* label = new ImageLabel(window, wxID_ANY, area.GetPosition(), area.GetSize(),
                                       "Some text over the skin", *wxNORMAL_FONT, *wxWHITE, 0,
                                       wxNullBitmap, wxNullColour, ImageLabel::kFitText);
    // The text has to be seen first, or a label that never painted would pass the last check.
    ASSERT_TRUE(PumpUntil([&] { return !AllOf(ScreenPixels(window, area), ground); }))
        << "the text should show over the skin";
    // The label has no colour of its own to cover the old text with, so the skin beneath it must
    // be painted again.
    label->SetLabel("");
    EXPECT_TRUE(PumpUntil([&] { return AllOf(ScreenPixels(window, area), ground); }))
        << "the skin should show where the text was";
}

}  // namespace
