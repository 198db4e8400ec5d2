// tidewell-pack --check CONFIG: does the published set answer as the
// configuration says?
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/pack/check_fetch.h"

struct PublishedFile {
    std::string url;
    std::string hash;  // the configured size in bytes, as written
};

// What a check reads from the configuration: its files and its manifest
// element (all empty without one), as written.
struct PublishedSet {
    std::vector<PublishedFile> files;
    std::string manifestUrl;
    std::string manifestSha256;
    std::string manifestSize;
};

// The configuration at location (a local path or an http(s) URL, at most
// CURLer::kLongestDocument, as the program takes). Raises std::runtime_error when it cannot be
// read or parsed, or lists no file.
PublishedSet ReadPublishedSet(const std::string& location, const CheckDeadline& deadline);

// What the server says about one file: empty when it is served as
// configured, otherwise the mismatches in words.
std::vector<std::string> CheckPublishedFile(const PublishedFile& file,
                                            const CheckDeadline& deadline);

// How long a check may take in all, by default.
constexpr std::chrono::seconds kCheckSeconds{300};
constexpr std::chrono::seconds kDeepCheckSeconds{3600};

// Checks every file, writing one line per file to out; with deep, also
// fetches every piece whole and checks it and each member in it against the
// manifest. Every request ends by budget from the start. Returns the number
// of files (and members) with mismatches. Raises like ReadPublishedSet.
size_t RunCheck(const std::string& location, bool deep, std::chrono::seconds budget,
                std::FILE* out);
