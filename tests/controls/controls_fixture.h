// Real windows for the control tests: a shown frame to put controls on, a sink
// that records queued clicks, and helpers to send mouse events and read pixels.
#pragma once

#include <functional>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/dcmemory.h>
#include <wx/event.h>
#include <wx/frame.h>
#include <wx/icon.h>

// Records the ids of the button events queued to it.
class ClickSink : public wxEvtHandler {
  public:
    ClickSink();
    std::vector<int> ids;
};

class ControlsTest : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    wxFrame* frame = nullptr;
};

class RegularWindow;

// The program's skinned frame with the built-in background, shown at (120, 90).
class SkinWindowTest : public testing::Test {
  protected:
    void TearDown() override;
    RegularWindow* MakeWindow(const wxIcon& icon = wxNullIcon);

    RegularWindow* window = nullptr;
};

// Runs the toolkit's pending work, queued events included.
void Pump();
// Pumps until predicate holds or two seconds pass; true when it held.
bool PumpUntil(const std::function<bool()>& predicate);

// Lets go of any mouse capture a test left behind.
void ReleaseCapture();

// Sends a mouse event of type to window as the toolkit would deliver it.
void SendMouse(wxWindow* window, wxEventType type, const wxPoint& at = wxPoint(5, 5),
               bool leftDown = false);

// A bitmap of one colour.
wxBitmap Solid(const wxSize& size, const wxColour& colour);

// What control's Draw puts on a bitmap of its size filled with ground.
template <typename Control>
wxImage DrawnOn(Control* control, const wxColour& ground) {
    wxBitmap bitmap(control->GetSize());
    {
        wxMemoryDC dc(bitmap);
        dc.SetBackground(wxBrush(ground));
        dc.Clear();
        control->Draw(dc);
    }
    return bitmap.ConvertToImage();
}

wxColour PixelAt(const wxImage& image, int x, int y);
// Rows holding any pixel that is not ground (0: the image is all ground).
int InkRows(const wxImage& image, const wxColour& ground);
// The left-most column holding a pixel that is not ground, or -1.
int FirstInkColumn(const wxImage& image, const wxColour& ground);

// Counts the paint events window receives (and lets the window paint).
class PaintCounter {
  public:
    explicit PaintCounter(wxWindow* window);
    ~PaintCounter();
    PaintCounter(const PaintCounter&) = delete;
    PaintCounter& operator=(const PaintCounter&) = delete;

    int count = 0;

  private:
    void OnPaint(wxPaintEvent& event);
    wxWindow* window;
};

// Readable colours in failure messages.
inline void PrintTo(const wxColour& colour, std::ostream* os) {
    *os << colour.GetAsString(wxC2S_HTML_SYNTAX).utf8_string();
}
