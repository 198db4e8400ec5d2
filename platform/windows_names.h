// The names Windows does not keep as written, whichever system asks: the
// Windows program refuses them in the documents and archives it reads, and
// tidewell-pack finds them on Linux before a game reaches Windows players.
#pragma once

#include <wx/string.h>

// Why Windows would not make a file or folder of exactly this one name, or
// nullptr when it would: "a colon" (read as a drive or a data stream), "a
// trailing dot or space" (stripped), "a device name" ("CON", "nul.txt",
// "COM1"), "a character Windows forbids" (<>"|?*) or "a control character"
// (1 to 31).
// "", "." and "..", which are not names of their own, give nullptr.
const char* WindowsNameFault(const wxString& component);
