// A static text or picture that draws itself and drags its parent window.
#pragma once

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/font.h>
#include <wx/panel.h>

#include "controls/mouse_mover.h"

class ImageLabel : public wxPanel, public MouseMover {
  public:
    // Style bits: fit the text and centre it vertically.
    static constexpr int kFitText = 0x01;
    // Any of these wraps the text at the label's width.
    static constexpr int kWrapMask = 0x04 | 0x20 | 0x40;

    // alignment: wxALIGN_CENTER_HORIZONTAL, wxALIGN_RIGHT, anything else left
    // (it matters with kFitText only). Without a valid backgroundColour the
    // parent shows through. Invalid font, colour or picture are not used.
    // GUI thread only.
    ImageLabel(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size,
               const wxString& label, const wxFont& font, const wxColour& labelColour,
               int alignment, const wxBitmap& picture, const wxColour& backgroundColour, int style);

    // Stores text and redraws at once, unless it equals the current label
    // (case counts).
    void SetLabel(const wxString& text) override;
    wxString GetLabel() const override { return label; }

    // The drawing itself, on any context of this label's size; grows the
    // label when kFitText is set and the text does not fit.
    void Draw(wxDC& dc);

  private:
    void Redraw();

    wxPoint position;
    wxSize size;
    wxString label;
    wxFont font;
    wxColour labelColour;
    wxColour backgroundColour;
    wxBitmap picture;
    int alignment;
    int style;
};
