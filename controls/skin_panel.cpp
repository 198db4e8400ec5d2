#include "controls/skin_panel.h"

#include <wx/graphics.h>

bool CreateSkinPanel(wxPanel& panel, wxWindow* parent, wxWindowID id, const wxPoint& position,
                     const wxSize& size, bool transparent) {
    // The style must be chosen before the native window exists.
    // Asked of the parent: the panel has no native window to answer yet.
    if (transparent && parent->IsTransparentBackgroundSupported()) {
        panel.SetBackgroundStyle(wxBG_STYLE_TRANSPARENT);
    } else {
        panel.SetBackgroundStyle(wxBG_STYLE_PAINT);
    }
    return panel.Create(parent, id, position, size, wxTRANSPARENT_WINDOW | wxBORDER_NONE, "panel");
}

void RedrawNow(wxWindow& window) {
    // Drawing straight onto a client context does not reach the screen on
    // every GTK back end (Wayland ignores it); an invalidate-and-update does,
    // through the same paint handler.
    window.Refresh(false);
    window.Update();
}

void UseWholePixels(wxDC& dc) {
    if (wxGraphicsContext* context = dc.GetGraphicsContext()) {
        context->SetAntialiasMode(wxANTIALIAS_NONE);
    }
}

bool SelectLabelStyle(wxDC& dc, const wxString& label, const wxFont& font, const wxColour& colour) {
    if (label.empty()) {
        return false;
    }
    if (font.IsOk()) {
        dc.SetFont(font);
    }
    if (colour.IsOk()) {
        dc.SetTextForeground(colour);
    }
    return true;
}
