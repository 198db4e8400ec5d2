// The skinned push button: a picture per state (or a plain fill) with a label
// drawn over it; a click is queued to a chosen event handler.
#pragma once

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/font.h>
#include <wx/panel.h>

class ImageButton : public wxPanel {
  public:
    enum State { Hovered = 2, Normal = 3, Pressed = 4 };

    // Pictures that are not valid are missing: the normal picture is shown in
    // their place. A null backgroundColour means no fill when there is no
    // picture. alignment: only wxALIGN_RIGHT counts, else the label is centred.
    // A click is a wxEVT_BUTTON with this window's id queued to target (which
    // must outlive the button; null queues nothing) when the left button is
    // released over the button, wherever it was pressed. GUI thread only.
    ImageButton(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size,
                const wxString& label, const wxFont& font, const wxColour& labelColour,
                const wxBitmap& normalPicture, const wxBitmap& disabledPicture,
                const wxBitmap& hoverPicture, const wxBitmap& pressedPicture, wxEvtHandler* target,
                int alignment, const wxColour& backgroundColour, const wxSize& labelOffset);

    // A disabled button shows its disabled picture and queues no clicks.
    // Redraws at once.
    void SetDisabled(bool disabled);
    bool IsDisabled() const { return disabled; }
    // Shows at the next drawing.
    void SetLabelColour(const wxColour& colour) { labelColour = colour; }
    // Draws the button now.
    void Redraw();

    wxString GetLabel() const override { return label; }
    // Redraws at once with the new label.
    void SetLabel(const wxString& text) override;
    State GetState() const { return state; }
    // The picture the current state shows (may be invalid when even the
    // normal picture is missing).
    const wxBitmap& CurrentPicture() const;
    // The drawing itself, on any context of this button's size; grows (and,
    // right-aligned, moves) the button when the label does not fit.
    void Draw(wxDC& dc);

  private:
    void SetState(State newState);
    void OnLeftUp(wxMouseEvent& event);

    State state = Normal;
    bool disabled = false;
    wxPoint position;
    wxSize size;
    wxBitmap normalPicture;
    wxBitmap disabledPicture;
    wxBitmap hoverPicture;
    wxBitmap pressedPicture;
    wxString label;
    wxFont font;
    wxColour labelColour;
    wxEvtHandler* target;
    int alignment;
    wxColour backgroundColour;
    wxSize labelOffset;
};
