/*
 * Paints a progress bar in three layers, background, bar and caption, and repaints as soon as a
 * new value is set. The setters store the state and go through Redraw, while paint events and
 * direct callers share Draw, so both get the same picture.
 */
#include "controls/color_gage.h"

#include <wx/dcclient.h>

#include "controls/label_metrics.h"
#include "controls/skin_panel.h"

ColorGage::ColorGage(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size,
                     const wxString& label, const wxFont& font, const wxColour& labelColour,
                     const wxColour& backgroundColour, const wxColour& barColour,
                     const wxColour& borderColour)
    : backgroundColour(backgroundColour),
      barColour(barColour),
      borderColour(borderColour),
      label(label),
      font(font),
      labelColour(labelColour) {
    CreateSkinPanel(*this, parent, id, position, size, false);
    Bind(wxEVT_PAINT, &ColorGage::OnPaint, this);
    // Draw fills the whole area itself, so erasing first would just add flicker.
    Bind(wxEVT_ERASE_BACKGROUND, [](wxEraseEvent&) {});
    Attach(this, parent);
}

void ColorGage::SetPercent(int value) {
    if (static_cast<double>(value) == percent) {
        return;
    }
    percent = value;
    Redraw();
}

void ColorGage::SetPercentAndLabel(int value, const wxString& text) {
    percent = value;
    label = text;
    Redraw();
}

void ColorGage::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    Draw(dc);
}

void ColorGage::Redraw() {
    RedrawNow(*this);
}

void ColorGage::Draw(wxDC& dc) {
    UseWholePixels(dc);
    const wxSize size = GetSize();
    const bool border = borderColour.IsOk();
    if (border) {
        dc.SetPen(wxPen(borderColour, 1));
    }
    dc.SetBrush(wxBrush(backgroundColour));
    dc.DrawRectangle(0, 0, size.x, size.y);
    // The bar starts at the left edge and covers the background at full height; the caption comes
    // after it so that the bar can't hide the text.
    const int bar = GaugeBarWidth(size.x, percent);
    if (bar > 0) {
        if (border) {
            dc.SetPen(wxPen(borderColour, 1));
        }
        dc.SetBrush(wxBrush(barColour));
        dc.DrawRectangle(0, 0, bar, size.y);
    }
    if (!SelectLabelStyle(dc, label, font, labelColour)) {
        return;
    }
    dc.DrawText(label, 10, 3);
}
