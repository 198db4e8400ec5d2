// Hashes installed files against what the manifest says they hold.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/game_manifest.h"

enum class FileState {
    Intact,   // a regular file of the member's size and SHA-256
    Missing,  // nothing at its path
    Damaged,  // another size or hash, not a regular file, or unreadable
};

struct VerifyOptions {
    // Hashing threads; 0: one per core.
    unsigned threads = 0;
    // Calling thread, about every 100 ms and once at the end: bytes hashed and
    // the bytes of every member.
    std::function<void(uint64_t done, uint64_t total)> progress = [](uint64_t, uint64_t) {};
    // Calling thread, as often as progress: true ends the verification.
    std::function<bool()> abandon = [] { return false; };
};

// The state of each member (in the order of members) below folder, hashed on
// a pool of threads, largest files first. Links are never followed: a link
// in a member's place is Damaged. Nothing when abandoned. Calling thread: a
// worker (it waits for the hashing threads).
std::optional<std::vector<FileState>> VerifyFiles(const std::string& folder,
                                                  const std::vector<ManifestMember>& members,
                                                  const VerifyOptions& options);
