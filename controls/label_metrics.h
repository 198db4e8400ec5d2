// The arithmetic of the skinned controls, apart from any drawing: how a label
// is measured and wrapped, where it goes, how wide the gauge's bar is.
// Pure functions; any thread.
#pragma once

#include <functional>

#include <wx/dc.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

// The drawn size of a single line of text (as a drawing context reports it).
using TextExtent = std::function<wxSize(const wxString&)>;
// The drawn width of one character.
using CharWidth = std::function<int(wxUniChar)>;

// The line between "\n" characters with the most characters; empty lines are
// skipped and the first of equally long lines wins. Empty for an empty label.
wxString LongestLine(const wxString& label);

// Size of a label of 1 + count("\n") lines: width of LongestLine, height of one
// line (measured on the whole label without its line breaks) times the lines.
wxSize MeasureLabel(const wxString& label, const TextExtent& extent);
// The same measured with dc's current font.
wxSize MeasureLabel(wxDC& dc, const wxString& label);

// Breaks label so no line is wider than width: characters' widths are summed
// and a "\n" goes in before the character that makes the sum exceed width; the
// sum restarts with that character. Breaks already in the text do not restart
// the sum. No break is put before the first character.
wxString WrapLabel(const wxString& label, int width, const CharWidth& charWidth);
// The same measured with dc's current font.
wxString WrapLabel(wxDC& dc, const wxString& label, int width);

// Where an image button puts its label, and what that does to the button.
struct ButtonLabelLayout {
    wxSize size;    // the button's new size (before the label offset)
    int shift = 0;  // pixels to move the button left so its right edge stays
    wxPoint text;   // top-left corner of the label
};

// A button narrower than the text grows to text width - 5, a lower one to the
// text height. With alignRight the label sits at x = 0 and the button shifts
// left by what it grew; otherwise the label is centred. The label offset is
// added to the size before centring. Halves round toward zero.
ButtonLabelLayout LayOutButtonLabel(const wxSize& buttonSize, const wxSize& textSize,
                                    const wxSize& labelOffset, bool alignRight);

// Where an image label that fits its text (style bit 1) puts it.
struct FittedLabelLayout {
    wxSize size;  // the label's new size: grown, never shrunk, to the text
    wxPoint text;
};

// alignment wxALIGN_CENTER_HORIZONTAL centres, wxALIGN_RIGHT right-aligns,
// anything else puts the text at x = 0; vertically it is always centred.
FittedLabelLayout LayOutFittedLabel(const wxSize& labelSize, const wxSize& textSize, int alignment);

// Width of the gauge's bar: gaugeWidth * percent / 100, truncated toward zero;
// 0 for percent <= 0. Not clamped: above 100 the bar is wider than the gauge.
int GaugeBarWidth(int gaugeWidth, double percent);
