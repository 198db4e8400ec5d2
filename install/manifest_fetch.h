// The manifest the game configuration names, fetched and checked.
#pragma once

#include <string>

#include "download/curler.h"

struct ManifestInfo;

// The document at info.url: one range request of exactly info.size bytes
// (so a server can never make it longer), whose SHA-256 must be info.sha256.
// Raises std::runtime_error naming what did not match, or when the element's
// values are malformed or the size is over kMaxManifestBytes. Calling thread:
// a worker.
std::string FetchManifest(const ManifestInfo& info, const CURLer::Abandon& abandon = {});
