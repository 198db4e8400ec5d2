// Plain records shared by the configuration documents and the status reporting.
#pragma once

#include <cstdint>
#include <string>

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

// The material agreed with the report service; the application hands in the
// build's.
struct ReportKeys {
    std::string publicKey;  // Base64 PUBLICKEYBLOB
    std::string keyText;    // 32 characters
    std::string iv;         // 16 characters
    long nonceMultiplier = 0;
    long nonceModulus = 1;
};
