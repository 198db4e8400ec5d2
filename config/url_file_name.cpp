/*
 * Takes the last part of a url as a file name and joins it to a folder.
 */
#include "config/url_file_name.h"

#include <wx/filename.h>

#include "platform/confined_path.h"

std::optional<wxString> FileNameOfUrl(const wxString& url) {
    wxString name = wxFileName(url).GetFullName();
    if (name.empty() || name == "." || name == "..") {
        return std::nullopt;
    }
    return name;
}

std::optional<wxString> LocalPathForUrl(const wxString& folder, const wxString& url) {
    std::optional<wxString> name = FileNameOfUrl(url);
    if (!name) {
        return std::nullopt;
    }
    return JoinConfined(folder, *name);
}
