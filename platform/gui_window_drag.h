// Moving a borderless top-level window with the pointer.
//
// On Wayland a window cannot place itself; the compositor moves it when asked
// from a button press. X11 window managers that announce _NET_WM_MOVERESIZE do
// the same. Elsewhere (a bare X server, as under Xvfb) the program has to move
// the window itself while the button is held.
//
// Pass the toolkit window's native handle (wxWindow::GetHandle): a GtkWidget
// on Linux. On Windows the program moves the window itself.
#pragma once

// True when widget's display has someone who moves windows on request:
// always on Wayland; on X11 when the running window manager announces
// _NET_WM_MOVERESIZE. False for a null widget. GUI thread.
bool WindowManagerMovesWindows(void* widget);

// Asks the window manager to move the top-level window with the pointer,
// starting from the press of the left button at (screenX, screenY) that is
// being handled right now. Returns false (and asks nothing) when
// WindowManagerMovesWindows is false or widget is not a top-level window.
// GUI thread, from the press handler only.
bool BeginWindowMoveDrag(void* topLevel, int screenX, int screenY);
