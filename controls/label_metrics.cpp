/*
 * Turns label and control sizes into pixel positions, with text measurement passed in as callbacks
 * so that the arithmetic needs no drawing context. The wxDC overloads only wrap GetTextExtent in
 * such a callback. MeasureLabel relies on LongestLine, and its result has the form the two layout
 * functions take as textSize.
 */
#include "controls/label_metrics.h"

#include <algorithm>
#include <cmath>
#include <limits>

wxString LongestLine(const wxString& label) {
    wxString longest;
    size_t start = 0;
    // start may equal the length, so the empty line after a trailing break is still visited; the
    // loop ends when start becomes length + 1.
    while (start <= label.length()) {
        size_t end = label.find('\n', start);
        if (end == wxString::npos) {
            end = label.length();
        }
        if (end - start > longest.length()) {
            longest = label.substr(start, end - start);
        }
        start = end + 1;
    }
    return longest;
}

wxSize MeasureLabel(const wxString& label, const TextExtent& extent) {
    wxString oneLine = label;
    // Replace returns how many breaks it removed: "a\nbc" gives 2 lines, the width of "bc" and
    // twice the height of "abc".
    const int lines = 1 + static_cast<int>(oneLine.Replace("\n", wxEmptyString));
    return {extent(LongestLine(label)).GetWidth(), extent(oneLine).GetHeight() * lines};
}

wxSize MeasureLabel(wxDC& dc, const wxString& label) {
    return MeasureLabel(label, [&dc](const wxString& text) { return dc.GetTextExtent(text); });
}

wxString WrapLabel(const wxString& label, int width, const CharWidth& charWidth) {
    wxString wrapped;
    int sum = 0;
    for (const wxUniChar c : label) {
        const int w = charWidth(c);
        sum += w;
        // With width 10 and characters 4 wide, "abc" reaches 12 at c, so the break goes before c
        // and the sum restarts at 4.
        if (sum > width && !wrapped.empty()) {
            wrapped += '\n';
            sum = w;
        }
        wrapped += c;
    }
    return wrapped;
}

wxString WrapLabel(wxDC& dc, const wxString& label, int width) {
    return WrapLabel(label, width,
                     [&dc](wxUniChar c) { return dc.GetTextExtent(wxString(c)).GetWidth(); });
}

ButtonLabelLayout LayOutButtonLabel(const wxSize& buttonSize, const wxSize& textSize,
                                    const wxSize& labelOffset, bool alignRight) {
    ButtonLabelLayout layout;
    layout.size = buttonSize;
    // Text 100 wide on a button 80 wide gives width 95; alignRight then shifts by 15, while
    // centring without an offset puts the text at 47 - 50 = -3.
    if (layout.size.x < textSize.x) {
        layout.size.x = textSize.x - 5;
    }
    if (layout.size.y < textSize.y) {
        layout.size.y = textSize.y;
    }
    const wxSize area = layout.size + labelOffset;
    if (alignRight) {
        // Measured on the button itself, not on the offset area, so that a
        // button with a width offset does not creep left on every drawing.
        layout.shift = std::max(0, layout.size.x - buttonSize.x);
        layout.text.x = 0;
    } else {
        layout.text.x = area.x / 2 - textSize.x / 2;
    }
    layout.text.y = area.y / 2 - textSize.y / 2;
    return layout;
}

FittedLabelLayout LayOutFittedLabel(const wxSize& labelSize, const wxSize& textSize,
                                    int alignment) {
    FittedLabelLayout layout;
    layout.size.x = std::max(labelSize.x, textSize.x);
    layout.size.y = std::max(labelSize.y, textSize.y);
    // Text 40 wide in a label 100 wide starts at 30 when centred and at 60 when right-aligned.
    if (alignment == wxALIGN_CENTER_HORIZONTAL) {
        layout.text.x = layout.size.x / 2 - textSize.x / 2;
    } else if (alignment == wxALIGN_RIGHT) {
        layout.text.x = layout.size.x - textSize.x;
    }
    layout.text.y = layout.size.y / 2 - textSize.y / 2;
    return layout;
}

int GaugeBarWidth(int gaugeWidth, double percent) {
    // Written as a negation so that NaN also gives 0; casting NaN to int is undefined.
    if (!(percent > 0)) {
        return 0;
    }
    const double width = std::trunc(static_cast<double>(gaugeWidth) * (percent / 100.0));
    // Huge percentages only make the clipped bar wider; keep the cast defined.
    return width >= std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                    : static_cast<int>(width);
}
