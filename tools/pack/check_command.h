// tidewell-pack --check CONFIG: does the published set answer as the
// configuration says?
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct PublishedFile {
    std::string url;
    std::string hash;  // the configured size in bytes, as written
};

// The file entries of the configuration at location (a local path or an
// http(s) URL). Raises std::runtime_error when it cannot be read or parsed.
std::vector<PublishedFile> ReadPublishedFiles(const std::string& location);

// What the server says about one file: empty when it is served as
// configured, otherwise the mismatches in words.
std::vector<std::string> CheckPublishedFile(const PublishedFile& file);

// Checks every file, writing one line per file to out; returns the number of
// files with mismatches. Raises like ReadPublishedFiles.
size_t RunCheck(const std::string& location, std::FILE* out);
