// Where a window manager moves windows on request, a press on a drag handle
// hands the move to it instead of moving the window by hand.
#include <gtest/gtest.h>

#include "controls/image_label.h"
#include "controls/regular_window.h"
#include "platform/gui_window_drag.h"
#include "tests/controls/controls_fixture.h"
#include "tests/controls/fake_window_manager.h"

namespace {

// One for the whole run and in place before the first window: GTK looks for
// the window manager once and then keeps its answer for a while.
FakeWindowManager* windowManager = nullptr;

class WindowManagerEnvironment : public testing::Environment {
  public:
    void SetUp() override { windowManager = new FakeWindowManager(); }
    void TearDown() override {
        delete windowManager;
        windowManager = nullptr;
    }
};

testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new WindowManagerEnvironment());

class WindowManagerDragTest : public SkinWindowTest {
  protected:
    void SetUp() override {
        if (!windowManager->Running()) {
            GTEST_SKIP() << "a window manager already runs on this display";
        }
        MakeWindow();
        windowManager->TakeRequests();
    }

    GtkWidget* Native() const { return static_cast<GtkWidget*>(window->GetHandle()); }

    // Waits for the move requests that the press sent.
    std::vector<FakeWindowManager::MoveRequest> Requests() {
        std::vector<FakeWindowManager::MoveRequest> all;
        PumpUntil([&] {
            for (const auto& request : windowManager->TakeRequests()) {
                all.push_back(request);
            }
            return !all.empty();
        });
        return all;
    }
};

TEST_F(WindowManagerDragTest, IsSeenAsMovingWindows) {
    EXPECT_TRUE(WindowManagerMovesWindows(Native()));
    EXPECT_FALSE(WindowManagerMovesWindows(nullptr));
}

TEST_F(WindowManagerDragTest, PressOnTheFrameAsksTheWindowManagerToMoveIt) {
    SendMouse(window, wxEVT_LEFT_DOWN, wxPoint(300, 360), true);
    EXPECT_FALSE(window->HasCapture()) << "the window manager does the dragging";
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].window, FakeWindowManager::WindowOf(Native()));
    EXPECT_EQ(requests[0].x, 120 + 300);
    EXPECT_EQ(requests[0].y, 90 + 360);
    EXPECT_EQ(requests[0].action, 8);
    EXPECT_EQ(requests[0].button, 1);

    SendMouse(window, wxEVT_MOTION, wxPoint(330, 380), true);
    EXPECT_EQ(window->GetPosition(), wxPoint(120, 90)) << "the program does not move it too";
}

TEST_F(WindowManagerDragTest, PressOnALabelMovesItsTopLevelWindow) {
    ImageLabel* label =
        new ImageLabel(window, wxID_ANY, wxPoint(20, 370), wxSize(180, 14), "file", wxNullFont,
                       wxNullColour, 0, wxNullBitmap, *wxBLACK, ImageLabel::kFitText);
    ASSERT_TRUE(PumpUntil([&] { return label->IsShownOnScreen(); }));
    SendMouse(label, wxEVT_LEFT_DOWN, wxPoint(4, 6), true);
    EXPECT_FALSE(label->HasCapture());
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].window, FakeWindowManager::WindowOf(Native()));
    EXPECT_EQ(requests[0].x, 120 + 20 + 4);
    EXPECT_EQ(requests[0].y, 90 + 370 + 6);
}

}  // namespace
