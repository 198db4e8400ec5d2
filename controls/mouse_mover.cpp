/*
 * Runs a drag from press to release: OnStart either gives it to the window manager or captures the
 * mouse, and without that capture OnDrag and OnEnd do nothing.
 */
#include "controls/mouse_mover.h"

#include <wx/window.h>

#include "platform/gui_window_drag.h"

MouseMover::~MouseMover() = default;

void MouseMover::Attach(wxWindow* newHandle, wxWindow* newMoved) {
    handle = newHandle;
    moved = newMoved;
    handle->Bind(wxEVT_LEFT_DOWN, &MouseMover::OnStart, this);
    handle->Bind(wxEVT_LEFT_UP, &MouseMover::OnEnd, this);
    handle->Bind(wxEVT_MOTION, &MouseMover::OnDrag, this);
    // wxWidgets asserts when a capturing window leaves this event unhandled; OnDrag stops by
    // itself once the capture is gone.
    handle->Bind(wxEVT_MOUSE_CAPTURE_LOST, [](wxMouseCaptureLostEvent&) {});
}

void MouseMover::OnStart(wxMouseEvent& event) {
    const wxPoint screen = handle->ClientToScreen(event.GetPosition());
    if (moved->IsTopLevel() && BeginWindowMoveDrag(moved->GetHandle(), screen.x, screen.y)) {
        return;
    }
    if (!handle->HasCapture()) {
        handle->CaptureMouse();
    }
    // Window at (450, 280), press at (500, 300): the offset is (50, 20), and a pointer at (510,
    // 300) moves the window to (460, 280).
    dragOffset = screen - moved->GetPosition();
}

void MouseMover::OnEnd(wxMouseEvent&) {
    if (handle->HasCapture()) {
        handle->ReleaseMouse();
    }
}

void MouseMover::OnDrag(wxMouseEvent& event) {
    if (!handle->HasCapture() || !event.Dragging() || !event.LeftIsDown()) {
        return;
    }
    moved->Move(handle->ClientToScreen(event.GetPosition()) - dragOffset);
}
