// Whether the program may change a file or folder.
#pragma once

#include <wx/string.h>

// True when path exists, the process may write it, and its mode has at least
// one write bit: a file marked read-only counts as read-only even for root,
// as a read-only attribute does for every user elsewhere.
bool IsWritablePath(const wxString& path);
