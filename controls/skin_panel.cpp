#include "controls/skin_panel.h"

bool CreateSkinPanel(wxPanel& panel, wxWindow* parent, wxWindowID id, const wxPoint& position,
                     const wxSize& size, bool transparent) {
    // The style must be chosen before the native window exists.
    if (transparent && panel.IsTransparentBackgroundSupported()) {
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
