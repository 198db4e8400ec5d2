// Plain records shared by the configuration documents and the status reporting.
#pragma once

#include <cstdint>

#include <wx/string.h>

// Report throttle settings from the interval reply; only Milisecond is used.
struct ThrowSettings {
    bool Result = true;
    int ResultCode = 1;
    int Milisecond = 20;
    wxString Description;
};

// Facts about this machine carried by the start report.
struct ClientInfo {
    int64_t computerId = 0;
    wxString language;
    wxString hardware;
};

// One report endpoint of the game configuration.
struct SeedEntry {
    wxString type;
    wxString url;
};
