// A channel's history (channels/NAME/history.txt): the versions published on
// it, oldest first, one a line; the last is the one its pointer names.
#pragma once

#include <string>
#include <vector>

// The versions in the file at path; none when there is no file. Raises
// std::runtime_error when it cannot be read or a line is not a version.
std::vector<std::string> ReadChannelHistory(const std::string& path);

// The file's text for versions.
std::string ChannelHistoryText(const std::vector<std::string>& versions);
