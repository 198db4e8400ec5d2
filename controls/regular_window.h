// The program's visible top-level window: borderless, its whole surface the
// skin picture, dragged by any uncovered point.
#pragma once

#include <wx/bitmap.h>
#include <wx/frame.h>
#include <wx/icon.h>

#include "controls/mouse_mover.h"

class RegularWindow : public wxFrame, public MouseMover {
  public:
    // The frame takes the background's size (the default size when it is not
    // valid). An invalid icon gives the built-in application icons. The close
    // event goes on to the default handling. GUI thread only.
    RegularWindow(wxWindow* parent, wxWindowID id, const wxString& title,
                  const wxBitmap& background, const wxIcon& icon);

  protected:
    virtual void OnPaint(wxPaintEvent& event);

  private:
    wxBitmap background;
};
