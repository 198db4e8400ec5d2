/*
 * Builds a borderless frame that shows one picture and is its own drag handle. The constructor
 * makes the native window, then sets the icon and binds the handlers; OnPaint draws the picture.
 */
#include "controls/regular_window.h"

#include <wx/dcclient.h>

#include "resources/artwork.h"

namespace {

wxSize SizeOf(const wxBitmap& picture) {
    return picture.IsOk() ? picture.GetSize() : wxDefaultSize;
}

}  // namespace

RegularWindow::RegularWindow(wxWindow* parent, wxWindowID id, const wxString& title,
                             const wxBitmap& background, const wxIcon& icon)
    : background(background) {
    // Painted entirely by OnPaint; set before the native window exists.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Create(parent, id, title, wxDefaultPosition, SizeOf(background),
           wxBORDER_NONE | wxMINIMIZE_BOX | wxMAXIMIZE_BOX | wxFRAME_SHAPED, "frame");
    if (icon.IsOk()) {
        SetIcon(icon);
    } else {
        const wxIconBundle icons = artwork::ApplicationIcons();
        if (!icons.IsEmpty()) {
            SetIcons(icons);
        }
    }
    Bind(wxEVT_PAINT, &RegularWindow::OnPaint, this);
    Bind(wxEVT_ERASE_BACKGROUND, [](wxEraseEvent&) {});
    // Skip passes the event on to the default handler, which destroys the frame.
    Bind(wxEVT_CLOSE_WINDOW, [](wxCloseEvent& event) { event.Skip(); });
    Attach(this, this);
}

void RegularWindow::OnPaint(wxPaintEvent&) {
    // The paint context is made even without a picture: a paint handler must create one, or some
    // platforms keep sending paint events.
    wxPaintDC dc(this);
    if (background.IsOk()) {
        dc.DrawBitmap(background, 0, 0, false);
    }
}
