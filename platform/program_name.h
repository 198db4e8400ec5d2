// The name the desktop knows this program by.
#pragma once

// Sets GLib's program name, which GTK gives the program's windows as their
// X window class (with the instance name) and as their Wayland application
// id, to name instead of the started file's name. Docks match a window to
// the desktop entry whose file name or StartupWMClass is that name. Call once,
// before the toolkit opens the display.
void SetDesktopProgramName(const char* name);
