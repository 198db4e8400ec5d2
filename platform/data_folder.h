// Where the program keeps its per-installation files (log, resume record).
#pragma once

#include <wx/string.h>

// The base folder for application state, without a trailing separator unless
// it is the root folder:
// $XDG_STATE_HOME when it is an absolute path, otherwise the home folder's
// ".local/state" (the home folder from $HOME when absolute, else the password
// database). Empty when no home folder can be found. Any thread.
wxString StateHome();

// The running executable's full path (from /proc/self/exe, or
// GetModuleFileNameW); empty when it cannot be read. Any thread.
wxString ExecutablePath();

// ExecutablePath's file name without its extension. Any thread.
wxString ExecutableName();
