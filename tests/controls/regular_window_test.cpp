/*
 * Checks the skinned top-level window that MakeWindow creates: its size and flags, the icons it
 * gets with and without one given, and its movement when dragged by mouse events.
 */
#include "controls/regular_window.h"

#include "resources/artwork.h"
#include "tests/controls/controls_fixture.h"

namespace {

class RegularWindowTest : public SkinWindowTest {};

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
    // FALLBACK_NONE accepts no other size in place of the one asked for, so both sizes must really
    // be in the bundle.
    EXPECT_EQ(icons.GetIcon(wxSize(256, 256), wxIconBundle::FALLBACK_NONE).GetWidth(), 256);
    EXPECT_EQ(icons.GetIcon(wxSize(16, 16), wxIconBundle::FALLBACK_NONE).GetWidth(), 16);
}

TEST_F(RegularWindowTest, AGivenIconIsUsed) {
    wxIcon icon;
    icon.CopyFromBitmap(Solid(wxSize(20, 20), *wxGREEN));
    MakeWindow(icon);
    const wxIconBundle icons = window->GetIcons();
    // A count of one shows that the given icon replaces the built-in ones instead of joining them.
    EXPECT_EQ(icons.GetIconCount(), 1u);
    EXPECT_EQ(icons.GetIconByIndex(0).GetWidth(), 20);
}

TEST_F(RegularWindowTest, DraggingTheFrameMovesItByThePointerDelta) {
    MakeWindow();
    SendMouse(window, wxEVT_LEFT_DOWN, wxPoint(300, 360), true);
    SendMouse(window, wxEVT_MOTION, wxPoint(330, 380), true);
    SendMouse(window, wxEVT_LEFT_UP, wxPoint(330, 380));
    // The window starts at (120, 90) and the pointer travels (30, 20).
    EXPECT_EQ(window->GetPosition(), wxPoint(150, 110));
    EXPECT_TRUE(PumpUntil([this] { return window->GetScreenPosition() == wxPoint(150, 110); }));
}

}  // namespace
