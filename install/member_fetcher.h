// Fetches chosen members of a manifest from the published pieces into files.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "config/game_manifest.h"
#include "install/piece_stream.h"

struct MemberFetch {
    // The file that receives member i (made or replaced, with the member's mode).
    std::function<std::string(size_t)> staged;
    // Compressed bytes received so far, after each block.
    std::function<void(uint64_t)> fetched = [](uint64_t) {};
};

// Fetches members (indexes into manifest.members, in the order of their
// bytes): neighbours whose bytes lie close together share one range request,
// and PieceStream::kParallel such requests run at a time.
// A member whose bytes do not decode to its size and SHA-256 is fetched once
// more on its own; the members that failed twice are returned (their files
// removed). Raises what the stream raises, and std::system_error when a file
// cannot be made or written (ENOSPC: the disk is full). Calling thread: the
// stream's.
std::vector<size_t> FetchMembers(PieceStream& stream, const GameManifest& manifest,
                                 const std::vector<size_t>& members, const MemberFetch& fetch);
