// Reading the headers of a reply to a range request.
#pragma once

#include <cstdint>
#include <optional>

#include <curl/curl.h>
#include <wx/string.h>

// A header of the last reply of easy, or null.
const char* ReplyHeader(CURL* easy, const char* name);

// "bytes first-last/size" (size "*" when the server does not know it).
struct ContentRange {
    uint64_t first = 0;
    uint64_t last = 0;
    std::optional<uint64_t> size;
};

// Null header, another unit, last before first or a last byte at or past the
// size: no range.
std::optional<ContentRange> ParseContentRange(const char* header);

// The size in the "bytes */size" of a 416 reply.
std::optional<uint64_t> UnsatisfiedRangeSize(const char* header);

// True when the reply of easy carries a content encoding other than identity
// (nothing asks for one, so such a body is not the file's bytes).
bool HasContentEncoding(CURL* easy);

// A byte count or offset in decimal, for the log lines of the reply checks.
wxString Decimal(uint64_t value);
