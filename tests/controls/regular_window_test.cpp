#include "controls/regular_window.h"

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/uiaction.h>

#include "controls/image_button.h"
#include "resources/artwork.h"
#include "tests/controls/controls_fixture.h"

namespace {

class RegularWindowTest : public testing::Test {
  protected:
    void TearDown() override {
        ReleaseCapture();
        delete window;
        Pump();
    }

    RegularWindow* MakeWindow(const wxIcon& icon = wxNullIcon) {
        window = new RegularWindow(nullptr, wxID_ANY, "Tidewell", artwork::FrameBackground(), icon);
        window->Move(120, 90);
        window->Show();
        EXPECT_TRUE(PumpUntil([this] {
            return window->IsShownOnScreen() && window->GetScreenPosition() == wxPoint(120, 90);
        }));
        return window;
    }

    RegularWindow* window = nullptr;
};

TEST_F(RegularWindowTest, IsTheSizeOfItsPictureWithoutBorderOrCaption) {
    MakeWindow();
    EXPECT_EQ(window->GetSize(), wxSize(620, 500));
    EXPECT_EQ(window->GetClientSize(), wxSize(620, 500));
    EXPECT_TRUE(window->HasFlag(wxBORDER_NONE));
    EXPECT_FALSE(window->HasFlag(wxCAPTION));
    EXPECT_EQ(window->GetName(), "frame");
}

TEST_F(RegularWindowTest, WithoutAnIconGetsTheBuiltInOnes) {
    MakeWindow();
    const wxIconBundle icons = window->GetIcons();
    ASSERT_FALSE(icons.IsEmpty());
    EXPECT_EQ(icons.GetIcon(wxSize(256, 256), wxIconBundle::FALLBACK_NONE).GetWidth(), 256);
    EXPECT_EQ(icons.GetIcon(wxSize(16, 16), wxIconBundle::FALLBACK_NONE).GetWidth(), 16);
}

TEST_F(RegularWindowTest, AGivenIconIsUsed) {
    wxIcon icon;
    icon.CopyFromBitmap(Solid(wxSize(20, 20), *wxGREEN));
    MakeWindow(icon);
    const wxIconBundle icons = window->GetIcons();
    EXPECT_EQ(icons.GetIconCount(), 1u);
    EXPECT_EQ(icons.GetIconByIndex(0).GetWidth(), 20);
}

TEST_F(RegularWindowTest, PaintsItsPicture) {
    MakeWindow();
    // What reached the screen: the window's pixels read back through the X server.
    ASSERT_TRUE(PumpUntil([] { return true; }));
    wxBitmap shot(620, 500);
    const wxImage skin = artwork::Image(artwork::Picture::FrameBackground);
    ASSERT_TRUE(PumpUntil([&] {
        wxClientDC source(window);
        wxMemoryDC target(shot);
        target.Blit(0, 0, 620, 500, &source, 0, 0);
        target.SelectObject(wxNullBitmap);
        const wxImage seen = shot.ConvertToImage();
        return seen.GetRed(300, 480) == skin.GetRed(300, 480) &&
               seen.GetGreen(300, 10) == skin.GetGreen(300, 10);
    }));
}

TEST_F(RegularWindowTest, DraggingTheFrameMovesItByThePointerDelta) {
    MakeWindow();
    SendMouse(window, wxEVT_LEFT_DOWN, wxPoint(300, 360), true);
    SendMouse(window, wxEVT_MOTION, wxPoint(330, 380), true);
    SendMouse(window, wxEVT_LEFT_UP, wxPoint(330, 380));
    EXPECT_EQ(window->GetPosition(), wxPoint(150, 110));
    EXPECT_TRUE(PumpUntil([this] { return window->GetScreenPosition() == wxPoint(150, 110); }));
}

TEST_F(RegularWindowTest, RealPointerDragMovesTheFrame) {
    MakeWindow();
    wxUIActionSimulator sim;
    sim.MouseMove(wxPoint(120 + 300, 90 + 360));
    Pump();
    sim.MouseDown();
    Pump();
    sim.MouseMove(wxPoint(120 + 340, 90 + 385));
    Pump();
    sim.MouseUp();
    EXPECT_TRUE(PumpUntil([this] {
        return !window->HasCapture() && window->GetScreenPosition() == wxPoint(160, 115);
    })) << window->GetScreenPosition().x
        << "," << window->GetScreenPosition().y;
}

TEST_F(RegularWindowTest, APressOnAnImageButtonDoesNotDrag) {
    MakeWindow();
    ClickSink sink;
    const artwork::ButtonPictures close = artwork::CloseButton();
    ImageButton* button =
        new ImageButton(window, wxID_ANY, wxPoint(585, 0), wxSize(35, 35), "", wxNullFont,
                        wxNullColour, close.normal, wxNullBitmap, close.hover, close.pressed, &sink,
                        wxALIGN_CENTRE, wxNullColour, wxSize(0, 0));
    ASSERT_TRUE(PumpUntil([&] { return button->IsShownOnScreen(); }));
    wxUIActionSimulator sim;
    sim.MouseMove(button->GetScreenPosition() + wxPoint(17, 17));
    Pump();
    sim.MouseDown();
    Pump();
    sim.MouseMove(button->GetScreenPosition() + wxPoint(-40, 60));
    Pump();
    sim.MouseUp();
    Pump();
    // Give a drag the time it would need to show.
    PumpUntil([this] { return window->GetScreenPosition() != wxPoint(120, 90); });
    EXPECT_EQ(window->GetScreenPosition(), wxPoint(120, 90));
}

}  // namespace
