#include "controls/image_button.h"

#include <wx/dcclient.h>

#include "controls/label_metrics.h"
#include "controls/skin_panel.h"

namespace {

// A labelled button without a size gets one pixel, so that there is an area to paint, and Draw
// then grows it to fit the label. A width of 0 and a height of 30 become 1 and 30.
wxSize AtLeastOnePixel(wxSize size, const wxString& label) {
    if (!label.empty()) {
        size.x = size.x == 0 ? 1 : size.x;
        size.y = size.y == 0 ? 1 : size.y;
    }
    return size;
}

}  // namespace

ImageButton::ImageButton(wxWindow* parent, wxWindowID id, const wxPoint& position,
                         const wxSize& size, const wxString& label, const wxFont& font,
                         const wxColour& labelColour, const wxBitmap& normalPicture,
                         const wxBitmap& disabledPicture, const wxBitmap& hoverPicture,
                         const wxBitmap& pressedPicture, wxEvtHandler* target, int alignment,
                         const wxColour& backgroundColour, const wxSize& labelOffset)
    : position(position),
      size(AtLeastOnePixel(size, label)),
      normalPicture(normalPicture),
      disabledPicture(disabledPicture),
      hoverPicture(hoverPicture),
      pressedPicture(pressedPicture),
      label(label),
      font(font),
      labelColour(labelColour),
      target(target),
      alignment(alignment),
      backgroundColour(backgroundColour),
      labelOffset(labelOffset) {
    // this->size is the adjusted member; plain size would be the parameter, which may still hold
    // 0.
    CreateSkinPanel(*this, parent, id, position, this->size, true);
    SetCursor(wxCursor(wxCURSOR_HAND));
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
        wxPaintDC dc(this);
        Draw(dc);
    });
    Bind(wxEVT_ERASE_BACKGROUND, [](wxEraseEvent&) {});
    Bind(wxEVT_ENTER_WINDOW, [this](wxMouseEvent&) { SetState(Hovered); });
    Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent&) { SetState(Normal); });
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent&) { SetState(Pressed); });
    Bind(wxEVT_LEFT_UP, &ImageButton::OnLeftUp, this);
}

void ImageButton::SetDisabled(bool newDisabled) {
    disabled = newDisabled;
    Redraw();
}

void ImageButton::Redraw() {
    RedrawNow(*this);
}

const wxBitmap& ImageButton::CurrentPicture() const {
    const wxBitmap* chosen = &normalPicture;
    // Tested first, so the hover and pressed pictures can't show on a disabled button.
    if (disabled) {
        chosen = &disabledPicture;
    } else if (state == Hovered) {
        chosen = &hoverPicture;
    } else if (state == Pressed) {
        chosen = &pressedPicture;
    }
    return chosen->IsOk() ? *chosen : normalPicture;
}

void ImageButton::SetState(State newState) {
    state = newState;
    Redraw();
}

void ImageButton::OnLeftUp(wxMouseEvent& event) {
    // GTK hands the release to the window where the press began, wherever the
    // pointer is by then; only a release over the button is a click.
    const bool over = wxRect(GetClientSize()).Contains(event.GetPosition());
    // A release outside gives Normal. A release over the button gives Hovered, unless the state
    // had already gone back to Normal, which then stays; the click below doesn't depend on the
    // state.
    SetState(over && (state == Hovered || state == Pressed) ? Hovered : Normal);
    if (over && !disabled && target != nullptr) {
        // Queued, so the owner's handler runs after this drawing has finished.
        auto* click = new wxCommandEvent(wxEVT_BUTTON, GetId());
        // The server's stamp: when the click happened, not when it is handled.
        click->SetTimestamp(event.GetTimestamp());
        // wxQueueEvent takes ownership of click, so it isn't deleted here.
        wxQueueEvent(target, click);
    }
}

void ImageButton::Draw(wxDC& dc) {
    UseWholePixels(dc);
    const wxBitmap& picture = CurrentPicture();
    if (picture.IsOk()) {
        dc.DrawBitmap(picture, 0, 0, true);
    } else if (backgroundColour.IsOk()) {
        const wxPen previous = dc.GetPen();
        dc.SetBrush(wxBrush(backgroundColour));
        dc.SetPen(wxPen(backgroundColour, 1));
        dc.DrawRectangle(wxPoint(0, 0), GetSize());
        dc.SetPen(previous);
    }
    if (!SelectLabelStyle(dc, label, font, labelColour)) {
        return;
    }
    const wxSize current = GetSize();
    const ButtonLabelLayout layout =
        LayOutButtonLabel(current, MeasureLabel(dc, label), labelOffset, alignment & wxALIGN_RIGHT);
    // Resized just when the size differs, since a resize can bring another paint and with it
    // another call of Draw.
    if (layout.size != current) {
        SetSize(layout.size);
    }
    if (layout.shift > 0) {
        // A positive shift moves the button left: from x 100 with a shift of 20 to x 80.
        Move(GetPosition() - wxPoint(layout.shift, 0));
    }
    dc.DrawText(label, layout.text);
}

void ImageButton::SetLabel(const wxString& text) {
    label = text;
    Redraw();
}
