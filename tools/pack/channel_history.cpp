/*
 * Turns a history file into a list of versions and a list back into text, one version a line,
 * refusing any line that is not a version.
 */
#include "tools/pack/channel_history.h"

#include <sys/stat.h>

#include <stdexcept>

#include <wx/string.h>

#include "config/document_source.h"
#include "config/game_manifest.h"

std::vector<std::string> ReadChannelHistory(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return {};
    }
    std::vector<char> bytes;
    if (!ReadFileBytes(wxString::FromUTF8(path), bytes)) {
        throw std::runtime_error("cannot read " + path);
    }
    std::vector<std::string> versions;
    const std::string text(bytes.begin(), bytes.end());
    // The last line counts with or without its newline: "a\nb" and "a\nb\n" both give two lines.
    // An empty line in between is tested like any other.
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end == std::string::npos ? end : end - start);
        if (!IsManifestVersion(line)) {
            throw std::runtime_error(path + " holds a line that is not a version: " + line);
        }
        versions.push_back(line);
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return versions;
}

// Ends every version with a newline, the last one too; an empty list gives an empty text.
std::string ChannelHistoryText(const std::vector<std::string>& versions) {
    std::string text;
    for (const std::string& version : versions) {
        text += version + "\n";
    }
    return text;
}
