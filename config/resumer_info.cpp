/*
 * Derives local paths from urls when the download folder is set and finds entries by a linear
 * scan.
 */
#include "config/resumer_info.h"

#include "config/url_file_name.h"
#include "kiln/log/logger.h"

void ResumerInfo::SetDownloadDir(const wxString& folder) {
    downloadDir = folder;
    for (ResumeEntry& entry : entries) {
        std::optional<wxString> path = LocalPathForUrl(folder, entry.url);
        if (!path) {
            Logger::ErrorLog("No file name inside the download folder for : " + entry.url);
        }
        entry.path = path.value_or(wxString());
    }
}

ResumeEntry* ResumerInfo::FindEntry(const wxString& url) {
    for (ResumeEntry& entry : entries) {
        if (entry.url.IsSameAs(url, false)) {
            return &entry;
        }
    }
    return nullptr;
}

// Casting away const lets both overloads share one search; the search changes nothing, and the
// result is const again.
const ResumeEntry* ResumerInfo::FindEntry(const wxString& url) const {
    return const_cast<ResumerInfo*>(this)->FindEntry(url);
}
