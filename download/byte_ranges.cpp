/*
 * Keeps the present bytes of a file as a sorted list of half-open ranges. Adding restores the
 * order and merges whatever overlaps or touches, and the queries rely on that: a prefix can only
 * be the front range, and a span is present only if a single range covers it.
 */
#include "download/byte_ranges.h"

#include <algorithm>

ByteRanges ByteRanges::Prefix(uint64_t prefix) {
    ByteRanges present;
    present.Add(0, prefix);
    return present;
}

void ByteRanges::Add(uint64_t first, uint64_t end) {
    if (first >= end) {
        return;
    }
    // The first range that ends at or after first: it and those after it that
    // start at or before end merge with the new one.
    auto from = std::lower_bound(ranges.begin(), ranges.end(), first,
                                 [](const Range& range, uint64_t at) { return range.end < at; });
    // With [0, 10) and [20, 30) stored, adding [10, 20) starts at the first range, since 10 is not
    // below 10, and takes in both, leaving [0, 30).
    auto to = from;
    while (to != ranges.end() && to->first <= end) {
        first = std::min(first, to->first);
        end = std::max(end, to->end);
        ++to;
    }
    from = ranges.erase(from, to);
    ranges.insert(from, Range{first, end});
}

void ByteRanges::CutAt(uint64_t limit) {
    while (!ranges.empty() && ranges.back().first >= limit) {
        ranges.pop_back();
    }
    if (!ranges.empty() && ranges.back().end > limit) {
        ranges.back().end = limit;
    }
}

uint64_t ByteRanges::PrefixEnd() const {
    return !ranges.empty() && ranges.front().first == 0 ? ranges.front().end : 0;
}

uint64_t ByteRanges::Count() const {
    uint64_t count = 0;
    for (const Range& range : ranges) {
        count += range.end - range.first;
    }
    return count;
}

bool ByteRanges::Contains(uint64_t first, uint64_t end) const {
    if (first >= end) {
        return true;
    }
    // Finds the first range ending after first; one that ends exactly at first does not hold that
    // byte.
    const auto range =
        std::upper_bound(ranges.begin(), ranges.end(), first,
                         [](uint64_t at, const Range& candidate) { return at < candidate.end; });
    return range != ranges.end() && range->first <= first && end <= range->end;
}

std::vector<ByteRanges::Range> ByteRanges::Missing(uint64_t total) const {
    std::vector<Range> holes;
    uint64_t at = 0;
    for (const Range& range : ranges) {
        if (range.first >= total) {
            break;
        }
        if (range.first > at) {
            holes.push_back({at, range.first});
        }
        at = std::max(at, range.end);
    }
    if (at < total) {
        holes.push_back({at, total});
    }
    return holes;
}
