// Where a manifest's path lies under the download folder.
#pragma once

#include <optional>
#include <string>

// folder joined with the "/"-separated relative path, or nothing when the
// result would leave folder (confined_path.h). UTF-8 in and out.
std::optional<std::string> InstalledPath(const std::string& folder, const std::string& relative);
