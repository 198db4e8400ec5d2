#include "download/connectivity_probe.h"

#include <exception>
#include <vector>

#include <wx/file.h>
#include <wx/log.h>

#include "download/curler.h"
#include "kiln/log/logger.h"

bool ProbeConnectivity(const wxString& url, const CURLer::Abandon& abandon) {
    try {
        // The built-in location may be a local document: there is no peer to
        // reach then, and reading it is all the check can do.
        if (!url.Contains("://")) {
            wxFile local;
            wxLogNull quiet;
            return local.Open(url) && local.Length() > 0;
        }
        CURLer curler;
        std::vector<char> buffer;
        wxString lastError;
        for (int attempt = 0; attempt < 3; ++attempt) {
            try {
                curler.Fetch(url, buffer, abandon);
                return !buffer.empty();
            } catch (const std::exception& error) {
                if (abandon && abandon()) {
                    return true;
                }
                lastError = wxString::FromUTF8(error.what());
            }
        }
        Logger::ErrorLog("Connectivity check failed : " + lastError);
        return false;
    } catch (...) {
        return false;
    }
}
