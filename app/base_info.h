// Start-up facts shared by the whole program.
#pragma once

#include <wx/string.h>

// Filled once by start-up step 1 and read-only afterwards.
struct BaseInfo {
    // SHA-1 of the game-configuration location, 40 lower-case hex digits.
    wxString instanceKey;
    // The game-configuration location used at start-up.
    wxString configUrl;
    // The per-installation folder, always ending with "/".
    wxString dataFolder;
};

// The instance key of a configuration location: the SHA-1 of its UTF-8 bytes
// as 40 lower-case hex digits. Letter case matters.
wxString InstanceKey(const wxString& configLocation);

// The per-installation folder for instanceKey: the state home, "QORVAN", the
// executable's name and the key, ending with "/". Only builds the text.
wxString DataFolderPath(const wxString& instanceKey);
