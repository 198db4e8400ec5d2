/*
 * Joins a manifest's relative path to the download folder through JoinConfined, and also refuses
 * an empty path, which names no file.
 */
#include "install/installed_path.h"

#include "platform/confined_path.h"

std::optional<std::string> InstalledPath(const std::string& folder, const std::string& relative) {
    const std::optional<wxString> joined =
        JoinConfined(wxString::FromUTF8(folder), wxString::FromUTF8(relative));
    if (!joined || relative.empty()) {
        return std::nullopt;
    }
    return std::string(joined->utf8_str());
}
