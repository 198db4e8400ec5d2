// Lets the user drag a window by a control: press the left button on the
// handle and move the pointer.
#pragma once

#include <wx/event.h>
#include <wx/gdicmn.h>

class wxWindow;

// Where the window manager moves windows on request (Wayland, or an X11
// window manager announcing _NET_WM_MOVERESIZE) and the moved window is a
// top-level window, the press hands the drag to the window manager. Otherwise
// the mover captures the mouse on the handle and moves the window itself,
// keeping the point under the pointer under it.
//
// GUI thread only. The handle must not outlive the mover (the controls derive
// from it and are their own handles).
class MouseMover {
  public:
    MouseMover() = default;
    virtual ~MouseMover();
    MouseMover(const MouseMover&) = delete;
    MouseMover& operator=(const MouseMover&) = delete;

    // Binds the drag on handle's mouse events; moved is the window that moves.
    void Attach(wxWindow* handle, wxWindow* moved);

  private:
    void OnStart(wxMouseEvent& event);
    void OnEnd(wxMouseEvent& event);
    void OnDrag(wxMouseEvent& event);

    wxWindow* handle = nullptr;
    wxWindow* moved = nullptr;
    wxPoint dragOffset;
};
