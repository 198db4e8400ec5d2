/*
 * Shows a text over an optional picture and background colour, and repaints when the text changes.
 * The style bits choose independently whether the label is fitted, which may resize the window
 * from inside Draw, and whether the text is wrapped to the window's width.
 */
#include "controls/image_label.h"

#include <wx/dcclient.h>

#include "controls/label_metrics.h"
#include "controls/skin_panel.h"

ImageLabel::ImageLabel(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size,
                       const wxString& label, const wxFont& font, const wxColour& labelColour,
                       int alignment, const wxBitmap& picture, const wxColour& backgroundColour,
                       int style)
    : position(position),
      size(size),
      label(label),
      font(font),
      labelColour(labelColour),
      backgroundColour(backgroundColour),
      picture(picture),
      alignment(alignment),
      style(style) {
    if (!label.empty()) {
        // With text to show, a side of 0 becomes 1 so that there is an area to paint.
        this->size.x = this->size.x == 0 ? 1 : this->size.x;
        this->size.y = this->size.y == 0 ? 1 : this->size.y;
    }
    CreateSkinPanel(*this, parent, id, position, this->size, !backgroundColour.IsOk());
    if (backgroundColour.IsOk()) {
        SetBackgroundColour(backgroundColour);
    } else {
        // Without a colour of its own, the label keeps the toolkit from filling the area before
        // Draw.
        Bind(wxEVT_ERASE_BACKGROUND, [](wxEraseEvent&) {});
    }
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
        wxPaintDC dc(this);
        Draw(dc);
    });
    Attach(this, parent);
}

void ImageLabel::SetLabel(const wxString& text) {
    if (text == label) {
        return;
    }
    label = text;
    Redraw();
}

void ImageLabel::Redraw() {
    RedrawNow(*this);
}

void ImageLabel::Draw(wxDC& dc) {
    if (backgroundColour.IsOk()) {
        dc.SetBackground(wxBrush(backgroundColour));
        dc.Clear();
    }
    if (picture.IsOk()) {
        dc.DrawBitmap(picture, 0, 0, false);
    }
    if (!SelectLabelStyle(dc, label, font, labelColour)) {
        return;
    }
    // Without kFitText the label starts at the top left corner and alignment plays no part.
    wxPoint at(0, 0);
    if (style & kFitText) {
        const FittedLabelLayout layout =
            LayOutFittedLabel(GetSize(), MeasureLabel(dc, label), alignment);
        if (layout.size != GetSize()) {
            SetSize(layout.size);
        }
        at = layout.text;
    }
    // The width is read again here because the fitting above may have changed it.
    dc.DrawText((style & kWrapMask) ? WrapLabel(dc, label, GetSize().x) : label, at);
}
