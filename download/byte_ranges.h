// Which bytes of a file are present.
#pragma once

#include <cstdint>
#include <vector>

// A set of byte offsets kept as sorted, disjoint, non-touching half-open
// ranges [first, end). Adding merges neighbours, so the list stays as short
// as the file's holes allow.
class ByteRanges {
  public:
    struct Range {
        uint64_t first = 0;
        uint64_t end = 0;
        bool operator==(const Range&) const = default;
    };

    ByteRanges() = default;
    // [0, prefix).
    static ByteRanges Prefix(uint64_t prefix);

    void Add(uint64_t first, uint64_t end);
    void Clear() { ranges.clear(); }
    // Drops every byte at or past limit.
    void CutAt(uint64_t limit);

    const std::vector<Range>& Ranges() const { return ranges; }
    bool Empty() const { return ranges.empty(); }
    // The bytes present from offset 0 on without a hole.
    uint64_t PrefixEnd() const;
    // The number of bytes present.
    uint64_t Count() const;
    // One past the last byte present (0 when empty).
    uint64_t End() const { return ranges.empty() ? 0 : ranges.back().end; }
    bool Contains(uint64_t first, uint64_t end) const;
    // The holes in [0, total), in order.
    std::vector<Range> Missing(uint64_t total) const;

    bool operator==(const ByteRanges&) const = default;

  private:
    std::vector<Range> ranges;
};
