// A flat progress bar with a caption; also a handle that drags its parent.
#pragma once

#include <wx/colour.h>
#include <wx/font.h>
#include <wx/panel.h>

#include "controls/mouse_mover.h"

class ColorGage : public wxPanel, public MouseMover {
  public:
    // An invalid borderColour outlines with the context's default pen; an
    // invalid font or labelColour is not used. GUI thread only.
    ColorGage(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size,
              const wxString& label, const wxFont& font, const wxColour& labelColour,
              const wxColour& backgroundColour, const wxColour& barColour,
              const wxColour& borderColour);

    // Stores percent and redraws at once, unless it equals the current value.
    // Not clamped: below 1 there is no bar, above 100 the bar is clipped.
    void SetPercent(int percent);
    // Stores both and redraws at once, always.
    void SetPercentAndLabel(int percent, const wxString& text);

    double GetPercent() const { return percent; }
    wxString GetLabel() const override { return label; }

    // The drawing itself, on any context of this gauge's size.
    void Draw(wxDC& dc);

  protected:
    virtual void OnPaint(wxPaintEvent& event);

  private:
    void Redraw();

    double percent = 0;
    wxColour backgroundColour;
    wxColour barColour;
    wxColour borderColour;
    wxString label;
    wxFont font;
    wxColour labelColour;
};
