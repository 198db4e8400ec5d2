// The note a join keeps beside the first piece while it runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the first piece held before the join began and the sizes of the pieces
// appended to it, in order. Written before the first byte is appended and
// removed when the last piece is gone, so that a join cut short, by a kill
// too, is put right on the next start.
struct JoinRecord {
    uint64_t first = 0;
    std::vector<uint64_t> pieces;
};

enum class JoinRecordRead { Missing, Read, Unreadable };

// The record's path for a first piece (D/game.zip.001 -> D/game.zip.001.join).
std::string JoinRecordPath(const std::string& firstPiece);
JoinRecordRead ReadJoinRecord(const std::string& path, JoinRecord& record);
// Replaces the record whole; false with errno set on failure.
bool WriteJoinRecord(const std::string& path, const JoinRecord& record);
