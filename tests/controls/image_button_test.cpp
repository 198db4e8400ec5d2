/*
 * Sends mouse events to an ImageButton and checks its state, the picture it draws and the clicks
 * that reach the sink. The pictures are solid colours, so one pixel shows which was chosen. State
 * and drawing can be checked straight after an event, but a click is queued, so a test must call
 * Pump before it counts. The later tests use buttons without pictures, to check the fill, the
 * label and how drawing resizes the button.
 */
#include "controls/image_button.h"

#include <algorithm>
#include <memory>

#include <wx/dcmemory.h>

#include "tests/controls/controls_fixture.h"

namespace {

const wxColour kNormal(200, 0, 0);
const wxColour kHover(0, 200, 0);
const wxColour kPressed(0, 0, 200);
const wxColour kDisabled(90, 90, 90);
const wxSize kSize(60, 30);

class ImageButtonTest : public ControlsTest {
  protected:
    // A button whose pictures are solid colours, so the drawing shows the state.
    ImageButton* MakeButton(bool withHover = true, bool withPressed = true,
                            bool withDisabled = false, wxPoint at = wxPoint(10, 10)) {
        // wxNullBitmap stands for a picture that was not supplied. The frame owns the button and
        // deletes it in TearDown.
        return new ImageButton(frame, wxID_ANY, at, kSize, "", wxNullFont, wxNullColour,
                               Solid(kSize, kNormal),
                               withDisabled ? Solid(kSize, kDisabled) : wxNullBitmap,
                               withHover ? Solid(kSize, kHover) : wxNullBitmap,
                               withPressed ? Solid(kSize, kPressed) : wxNullBitmap, &sink,
                               wxALIGN_CENTRE, wxNullColour, wxSize(0, 0));
    }

    // What the button draws now.
    static wxColour Drawn(ImageButton* button) { return PixelAt(DrawnOn(button, *wxWHITE), 5, 5); }

    // Buttons are made with wxID_ANY and get an id each from the toolkit, so the clicks of two
    // buttons can be told apart.
    int ClicksFrom(wxWindow* window) const {
        return static_cast<int>(std::count(sink.ids.begin(), sink.ids.end(), window->GetId()));
    }

    // A member of the fixture, so it still exists when TearDown deletes the frame and the buttons
    // that point to it.
    ClickSink sink;
};

TEST_F(ImageButtonTest, EnterPressReleaseShowsEachStateAndQueuesOneClick) {
    ImageButton* button = MakeButton();
    EXPECT_EQ(Drawn(button), kNormal);

    SendMouse(button, wxEVT_ENTER_WINDOW);
    EXPECT_EQ(button->GetState(), ImageButton::Hovered);
    EXPECT_EQ(Drawn(button), kHover);

    SendMouse(button, wxEVT_LEFT_DOWN, wxPoint(5, 5), true);
    EXPECT_EQ(button->GetState(), ImageButton::Pressed);
    EXPECT_EQ(Drawn(button), kPressed);

    SendMouse(button, wxEVT_LEFT_UP);
    // The release was inside the button, so it goes back to hovered rather than normal.
    EXPECT_EQ(button->GetState(), ImageButton::Hovered);
    EXPECT_TRUE(sink.ids.empty()) << "the click is queued, not handled inside the mouse handler";
    Pump();
    EXPECT_EQ(ClicksFrom(button), 1);
    // The total is checked as well, so a click under some other id would be noticed.
    EXPECT_EQ(sink.ids.size(), 1u);
}

// The click belongs to the button that gets the release. The pointer enters the second button with
// the mouse button already held, and no press is sent to it, yet its release counts; the first
// button, pressed and then left, stays silent.
TEST_F(ImageButtonTest, ReleaseAfterAPressOnAnotherButtonClicksTheOneReleasedOn) {
    ImageButton* other = MakeButton(true, true, false, wxPoint(100, 10));
    ImageButton* button = MakeButton();
    SendMouse(other, wxEVT_ENTER_WINDOW);
    SendMouse(other, wxEVT_LEFT_DOWN, wxPoint(5, 5), true);
    SendMouse(other, wxEVT_LEAVE_WINDOW, wxPoint(5, 5), true);
    SendMouse(button, wxEVT_ENTER_WINDOW, wxPoint(5, 5), true);
    SendMouse(button, wxEVT_LEFT_UP);
    Pump();
    EXPECT_EQ(ClicksFrom(button), 1);
    EXPECT_EQ(ClicksFrom(other), 0);
    EXPECT_EQ(button->GetState(), ImageButton::Hovered);
}

TEST_F(ImageButtonTest, PressThenLeaveAndReleaseOutsideQueuesNothing) {
    ImageButton* button = MakeButton();
    SendMouse(button, wxEVT_ENTER_WINDOW);
    SendMouse(button, wxEVT_LEFT_DOWN, wxPoint(5, 5), true);
    SendMouse(button, wxEVT_LEAVE_WINDOW, wxPoint(5, 5), true);
    // The release goes to the frame, so the button has only the leave event to tell it that the
    // press is over.
    SendMouse(frame, wxEVT_LEFT_UP, wxPoint(300, 300));
    Pump();
    EXPECT_TRUE(sink.ids.empty());
    EXPECT_EQ(button->GetState(), ImageButton::Normal);
    EXPECT_EQ(Drawn(button), kNormal);
}

// GTK delivers the release to the window that saw the press, even when the
// pointer has left it; with or without the leave event first it is no click.
TEST_F(ImageButtonTest, ReleaseDeliveredAfterThePointerLeftQueuesNothing) {
    ImageButton* button = MakeButton();
    SendMouse(button, wxEVT_ENTER_WINDOW);
    SendMouse(button, wxEVT_LEFT_DOWN, wxPoint(5, 5), true);
    // The point (-40, 60) is outside the 60 by 30 button, and no leave event came before it. The
    // button has to judge by the position of the release, both to drop the click and to return to
    // normal.
    SendMouse(button, wxEVT_LEFT_UP, wxPoint(-40, 60));
    Pump();
    EXPECT_TRUE(sink.ids.empty());
    EXPECT_EQ(button->GetState(), ImageButton::Normal);
    EXPECT_EQ(Drawn(button), kNormal);
}

struct PictureCase {
    const char* name;
    // disable is separate from withDisabled: the first switches the button off, the second only
    // supplies a picture for that state.
    bool withHover, withPressed, withDisabled, disable;
    wxEventType event;
    wxColour expected;
};

class ImageButtonPictureTest : public ImageButtonTest,
                               public testing::WithParamInterface<PictureCase> {};

TEST_P(ImageButtonPictureTest, ShowsThePictureOfItsStateOrTheNormalOne) {
    const PictureCase& c = GetParam();
    ImageButton* button = MakeButton(c.withHover, c.withPressed, c.withDisabled);
    button->SetDisabled(c.disable);
    SendMouse(button, wxEVT_ENTER_WINDOW);
    // The pointer enters in all cases; a row whose event is the entering itself must not send it
    // twice.
    if (c.event != wxEVT_ENTER_WINDOW) {
        SendMouse(button, c.event, wxPoint(5, 5), c.event == wxEVT_LEFT_DOWN);
    }
    EXPECT_EQ(Drawn(button), c.expected);
}

// A missing picture falls back to the normal one, not to that of another state. The last row shows
// it: the button is disabled and pressed and has hover and pressed pictures, yet draws kNormal
// because the disabled picture is missing. The row before it shows that being disabled outranks
// being pressed.
INSTANTIATE_TEST_SUITE_P(
    States, ImageButtonPictureTest,
    testing::Values(
        PictureCase{"NoHover", false, true, false, false, wxEVT_ENTER_WINDOW, kNormal},
        PictureCase{"NoPressed", true, false, false, false, wxEVT_LEFT_DOWN, kNormal},
        PictureCase{"Disabled", true, true, true, true, wxEVT_ENTER_WINDOW, kDisabled},
        PictureCase{"DisabledPressed", true, true, true, true, wxEVT_LEFT_DOWN, kDisabled},
        PictureCase{"DisabledWithoutPicture", true, true, false, true, wxEVT_LEFT_DOWN, kNormal}),
    [](const testing::TestParamInfo<PictureCase>& info) { return std::string(info.param.name); });

TEST_F(ImageButtonTest, DisabledButtonFollowsTheMouseButNeverClicks) {
    ImageButton* button = MakeButton();
    button->SetDisabled(true);
    EXPECT_TRUE(button->IsDisabled());
    SendMouse(button, wxEVT_ENTER_WINDOW);
    SendMouse(button, wxEVT_LEFT_DOWN, wxPoint(5, 5), true);
    // Disabling holds back the click, not the state, which still changes with the mouse.
    EXPECT_EQ(button->GetState(), ImageButton::Pressed);
    SendMouse(button, wxEVT_LEFT_UP);
    Pump();
    EXPECT_TRUE(sink.ids.empty());

    button->SetDisabled(false);
    SendMouse(button, wxEVT_LEFT_DOWN, wxPoint(5, 5), true);
    SendMouse(button, wxEVT_LEFT_UP);
    Pump();
    // The sink is never emptied, so a count of one also shows that the disabled press left no late
    // click behind.
    EXPECT_EQ(ClicksFrom(button), 1);
}

// A text-only button, as the folder button is.
ImageButton* TextButton(wxWindow* parent, const wxString& label, const wxColour& background,
                        int alignment, wxPoint at = wxPoint(200, 100), wxSize size = {80, 20}) {
    // There is no click target here; these buttons are only drawn and measured.
    return new ImageButton(parent, wxID_ANY, at, size, label, *wxNORMAL_FONT, *wxBLACK,
                           wxNullBitmap, wxNullBitmap, wxNullBitmap, wxNullBitmap, nullptr,
                           alignment, background, wxSize(0, 0));
}

TEST_F(ImageButtonTest, WithoutPictureFillsWithTheBackgroundColourOrNothing) {
    const wxColour fill(27, 27, 27);
    const wxImage filled = DrawnOn(TextButton(frame, "Go", fill, 0), *wxWHITE);
    EXPECT_EQ(PixelAt(filled, 0, 0), fill);
    // The last pixel of an 80 by 20 button, so the fill must reach the far corner.
    EXPECT_EQ(PixelAt(filled, 79, 19), fill);

    const wxImage bare = DrawnOn(TextButton(frame, "Go", wxNullColour, 0), *wxWHITE);
    // With no picture and no fill colour, the white ground must show through at the corner.
    EXPECT_EQ(PixelAt(bare, 0, 0), *wxWHITE);
    EXPECT_GT(InkRows(bare, *wxWHITE), 0) << "the label is still drawn";
}

TEST_F(ImageButtonTest, RightAlignedButtonGrowsToTheLabelAndKeepsItsRightEdge) {
    const wxString label = "A label much wider than eighty pixels";
    ImageButton* button = TextButton(frame, label, wxNullColour, wxALIGN_RIGHT);
    // Noted before the first drawing, since drawing is what resizes the button.
    const int right = button->GetRect().GetRight();
    // The image is thrown away; the call is made for its effect on size and position.
    DrawnOn(button, *wxWHITE);
    wxBitmap probe(10, 10);
    // A memory DC needs a bitmap selected before it can measure text; the bitmap's size does not
    // matter.
    wxMemoryDC dc(probe);
    dc.SetFont(*wxNORMAL_FONT);
    const int textWidth = dc.GetTextExtent(label).x;
    // The button becomes the text width less 5, so only a text wider than 85 makes it outgrow its
    // 80 pixels.
    ASSERT_GT(textWidth, 85);
    EXPECT_EQ(button->GetSize().x, textWidth - 5);
    // The left edge moves to make room. A button at x 200 and 80 wide ends at column 279; with a
    // text of 240 it becomes 235 wide and must start at 45 to end there still.
    EXPECT_EQ(button->GetRect().GetRight(), right);
    const wxPoint moved = button->GetPosition();
    // The right edge is kept by moving the button while it draws, so a second drawing must find
    // the size already right and not shift it again.
    DrawnOn(button, *wxWHITE);
    EXPECT_EQ(button->GetPosition(), moved) << "a later drawing moves it no more";
}

TEST_F(ImageButtonTest, CentredButtonGrowsWithoutMoving) {
    ImageButton* button =
        TextButton(frame, "A label much wider than eighty pixels", wxNullColour, wxALIGN_CENTRE);
    DrawnOn(button, *wxWHITE);
    EXPECT_GT(button->GetSize().x, 80);
    // The left edge stays at 200, so the growth goes to the right.
    EXPECT_EQ(button->GetPosition(), wxPoint(200, 100));
}

TEST_F(ImageButtonTest, ClickGoesToTheTargetWithTheButtonsId) {
    ImageButton* button = new ImageButton(frame, 4711, wxPoint(0, 0), kSize, "", wxNullFont,
                                          wxNullColour, wxNullBitmap, wxNullBitmap, wxNullBitmap,
                                          wxNullBitmap, &sink, 0, wxNullColour, wxSize(0, 0));
    // A release inside the button is enough for a click, even with no enter or press before it.
    SendMouse(button, wxEVT_LEFT_UP);
    Pump();
    // Comparing the whole list checks the id and that there was exactly one click.
    EXPECT_EQ(sink.ids, std::vector<int>{4711});
}

}  // namespace
