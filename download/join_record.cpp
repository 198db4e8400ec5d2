/*
 * Keeps a join's record as text, a "first" line and then one "piece" line for each size, and reads
 * it back strictly: one line out of form makes the whole record Unreadable.
 */
#include "download/join_record.h"

#include <cerrno>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string_view>

#include "platform/atomic_file.h"
#include "platform/utf8_files.h"

namespace {

// Piece names carry three digits.
constexpr size_t kMaxPieces = 998;

// Takes the key, one space and digits up to the line's end: "piece 42" gives 42, while "piece
// 42x", "piece " and a number beyond 64 bits fail.
bool ParseLine(std::string_view line, std::string_view key, uint64_t& value) {
    if (line.substr(0, key.size()) != key || line.size() == key.size() || line[key.size()] != ' ') {
        return false;
    }
    line.remove_prefix(key.size() + 1);
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), value);
    return error == std::errc() && end == line.data() + line.size();
}

}  // namespace

std::string JoinRecordPath(const std::string& firstPiece) {
    return firstPiece + ".join";
}

JoinRecordRead ReadJoinRecord(const std::string& path, JoinRecord& record) {
    std::ifstream file(utf8::ToPath(path), std::ios::binary);
    if (!file) {
        return errno == ENOENT ? JoinRecordRead::Missing : JoinRecordRead::Unreadable;
    }
    // Cleared only once the file is open: Missing leaves the caller's record as it was, but
    // Unreadable may leave it partly filled.
    record = {};
    std::string line;
    if (!std::getline(file, line) || !ParseLine(line, "first", record.first)) {
        return JoinRecordRead::Unreadable;
    }
    while (std::getline(file, line)) {
        uint64_t size = 0;
        // Tested before the size is added, so 998 pieces are read and a 999th is refused.
        if (!ParseLine(line, "piece", size) || record.pieces.size() == kMaxPieces) {
            return JoinRecordRead::Unreadable;
        }
        record.pieces.push_back(size);
    }
    return record.pieces.empty() ? JoinRecordRead::Unreadable : JoinRecordRead::Read;
}

bool WriteJoinRecord(const std::string& path, const JoinRecord& record) {
    std::ostringstream text;
    text << "first " << record.first << '\n';
    for (const uint64_t size : record.pieces) {
        text << "piece " << size << '\n';
    }
    return WriteFileAtomically(path, text.str(), 0644);
}
