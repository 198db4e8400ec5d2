/*
 * Puts controls into real windows and lets tests act on them. The fixtures show a window and wait
 * for it; their teardown releases the mouse, deletes the window and pumps, so that nothing pending
 * reaches the next test. Waiting runs the event loop through PumpUntil, whereas SendMouse calls
 * the handlers directly. The pixel helpers work on finished images.
 */
#include "tests/controls/controls_fixture.h"

#include <wx/app.h>
#include <wx/image.h>

#include "controls/regular_window.h"
#include "resources/artwork.h"
#include "tests/support/sandbox.h"

ClickSink::ClickSink() {
    // An id is added when the event is handled, so a queued click shows up only after Pump.
    Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) { ids.push_back(event.GetId()); });
}

void ControlsTest::SetUp() {
    frame = new wxFrame(nullptr, wxID_ANY, "controls", wxPoint(60, 60), wxSize(640, 520));
    frame->Show();
    // A fatal failure in SetUp keeps the test body from running without a visible frame.
    ASSERT_TRUE(PumpUntil([this] { return frame->IsShownOnScreen(); }));
}

void ControlsTest::TearDown() {
    // Must come before the delete: wx does not allow a window to be destroyed while it holds the
    // mouse.
    ReleaseCapture();
    delete frame;
    Pump();
}

void ReleaseCapture() {
    // A test that failed half-way must not leave the next one without the mouse.
    for (int i = 0; i < 10 && wxWindow::GetCapture() != nullptr; ++i) {
        // wx gives the capture back to the window that had it before, so one release may not be
        // enough.
        wxWindow::GetCapture()->ReleaseMouse();
    }
}

void SkinWindowTest::TearDown() {
    ReleaseCapture();
    delete window;
    Pump();
}

RegularWindow* SkinWindowTest::MakeWindow(const wxIcon& icon) {
    window = new RegularWindow(nullptr, wxID_ANY, "Tidewell", artwork::FrameBackground(), icon);
    window->Move(120, 90);
    window->Show();
    // The move may take effect late, so the position is awaited too. EXPECT is used because ASSERT
    // cannot return from a function with a result.
    EXPECT_TRUE(PumpUntil([this] {
        return window->IsShownOnScreen() && window->GetScreenPosition() == wxPoint(120, 90);
    }));
    return window;
}

void Pump() {
    // With true, a call made during another yield returns quietly instead of asserting.
    wxTheApp->Yield(true);
    wxTheApp->ProcessPendingEvents();
}

bool PumpUntil(const std::function<bool()>& predicate) {
    return test::WaitFor(predicate, std::chrono::seconds(2), Pump);
}

void SendMouse(wxWindow* window, wxEventType type, const wxPoint& at, bool leftDown) {
    wxMouseEvent event(type);
    event.SetEventObject(window);
    event.SetId(window->GetId());
    event.SetPosition(at);
    event.SetLeftDown(leftDown);
    // Handlers have run by the time this returns, so state can be checked at once.
    window->GetEventHandler()->ProcessEvent(event);
}

wxBitmap Solid(const wxSize& size, const wxColour& colour) {
    wxImage image(size);
    image.SetRGB(wxRect(size), colour.Red(), colour.Green(), colour.Blue());
    return wxBitmap(image);
}

wxColour PixelAt(const wxImage& image, int x, int y) {
    return {image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)};
}

int InkRows(const wxImage& image, const wxColour& ground) {
    int rows = 0;
    for (int y = 0; y < image.GetHeight(); ++y) {
        for (int x = 0; x < image.GetWidth(); ++x) {
            if (PixelAt(image, x, y) != ground) {
                ++rows;
                break;
            }
        }
    }
    return rows;
}

int FirstInkColumn(const wxImage& image, const wxColour& ground) {
    // Columns form the outer loop, so the first hit is the left-most.
    for (int x = 0; x < image.GetWidth(); ++x) {
        for (int y = 0; y < image.GetHeight(); ++y) {
            if (PixelAt(image, x, y) != ground) {
                return x;
            }
        }
    }
    return -1;
}

PaintCounter::PaintCounter(wxWindow* window) : window(window) {
    window->Bind(wxEVT_PAINT, &PaintCounter::OnPaint, this);
}

PaintCounter::~PaintCounter() {
    // Unbinding uses the raw pointer, so the window must outlive the counter.
    window->Unbind(wxEVT_PAINT, &PaintCounter::OnPaint, this);
}

void PaintCounter::OnPaint(wxPaintEvent& event) {
    ++count;
    // Without this the window's own paint handler would not run.
    event.Skip();
}
