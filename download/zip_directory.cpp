/*
 * Builds the list of a zip archive's entries from its tail and, for a given entry, finds where its
 * data begins. A backward scan finds the end record, which gives the directory's offset, length
 * and entry count; a ZIP64 record replaces all three when a locator names one. The directory is
 * then read in one piece and walked header by header. Offsets and lengths from the file are
 * compared with the known sizes before use, and a mismatch gives nullopt, not a partial list.
 * Nothing is kept between calls, so the caller passes the descriptor and file size each time.
 */
#include "download/zip_directory.h"

#include <algorithm>

#include "download/file_descriptor.h"

namespace {

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kZip64EndSignature = 0x06064b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint16_t kZip64Extra = 0x0001;
constexpr size_t kEndSize = 22;
// The last field taken from this record starts at byte 48 and is 8 bytes wide, so 56 bytes are
// enough.
constexpr size_t kZip64EndSize = 56;
constexpr size_t kZip64LocatorSize = 20;
constexpr size_t kCentralSize = 46;
constexpr size_t kLocalSize = 30;
// The comment's length is a 16-bit field, so the end record starts at most 22 + 65,535 = 65,557
// bytes before the end of the file.
constexpr size_t kLongestComment = 0xffff;
constexpr uint32_t kFull32 = 0xffffffff;

// Joins the bytes low one first, so neither the machine's byte order nor the address's alignment
// matters: 0x50, 0x4b gives 0x4b50. Reading them as unsigned keeps bytes from 0x80 up from turning
// negative.
uint16_t Get16(const char* at) {
    const auto* b = reinterpret_cast<const unsigned char*>(at);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint32_t Get32(const char* at) {
    return Get16(at) | (static_cast<uint32_t>(Get16(at + 2)) << 16);
}

uint64_t Get64(const char* at) {
    return Get32(at) | (static_cast<uint64_t>(Get32(at + 4)) << 32);
}

// A short read counts as failure, so after true the callers may index all n bytes.
bool ReadAt(int fd, std::string& into, size_t n, uint64_t offset) {
    into.resize(n);
    return ReadFully(fd, into.data(), n, offset) == n;
}

// Where the directory lies and how many entries it holds.
struct Bounds {
    uint64_t entries = 0;
    uint64_t size = 0;
    uint64_t offset = 0;
};

// The end record is the last signature whose comment ends exactly at the end
// of the file (a comment may itself hold the signature's bytes).
std::optional<uint64_t> FindEnd(int fd, uint64_t size, std::string& tail) {
    if (size < kEndSize) {
        return std::nullopt;
    }
    const uint64_t span = std::min<uint64_t>(size, kEndSize + kLongestComment);
    if (!ReadAt(fd, tail, static_cast<size_t>(span), size - span)) {
        return std::nullopt;
    }
    // Starts at the last place where 22 bytes still fit and tests index 0 too, without wrapping
    // the unsigned counter: a tail of 100 bytes is tested from 78 down to 0.
    for (size_t at = tail.size() - kEndSize + 1; at-- > 0;) {
        if (Get32(&tail[at]) == kEndSignature &&
            at + kEndSize + Get16(&tail[at + 20]) == tail.size()) {
            return size - span + at;
        }
    }
    return std::nullopt;
}

std::optional<Bounds> ReadBounds(int fd, uint64_t size) {
    std::string tail;
    const std::optional<uint64_t> end = FindEnd(fd, size, tail);
    if (!end) {
        return std::nullopt;
    }
    // Turns the file offset back into an index in the tail, which begins at size - tail.size().
    const char* record = &tail[static_cast<size_t>(*end - (size - tail.size()))];
    Bounds bounds{Get16(record + 10), Get32(record + 12), Get32(record + 16)};
    // A ZIP64 archive has a locator just before the end record, naming the
    // ZIP64 end record that holds the full counts.
    std::string locator;
    // The first test keeps the subtraction from wrapping. Having no locator is normal and leaves
    // the 32-bit values in force, but a locator that names a bad record fails the whole read.
    if (*end >= kZip64LocatorSize &&
        ReadAt(fd, locator, kZip64LocatorSize, *end - kZip64LocatorSize) &&
        Get32(locator.data()) == kZip64LocatorSignature) {
        const uint64_t at = Get64(locator.data() + 8);
        std::string zip64;
        if (at > size || size - at < kZip64EndSize || !ReadAt(fd, zip64, kZip64EndSize, at) ||
            Get32(zip64.data()) != kZip64EndSignature) {
            return std::nullopt;
        }
        bounds = {Get64(zip64.data() + 32), Get64(zip64.data() + 40), Get64(zip64.data() + 48)};
    }
    // Subtracting instead of adding avoids overflow in offset + size. The last test ties the count
    // to the bytes present, which also limits the later reserve: a directory of 460 bytes can
    // state at most 10 entries.
    if (bounds.offset > size || bounds.size > size - bounds.offset ||
        bounds.entries > bounds.size / kCentralSize) {
        return std::nullopt;
    }
    return bounds;
}

// Takes the ZIP64 values from the extra field, in their fixed order, for the
// fields whose 32-bit (or 16-bit) slot is full.
bool ApplyZip64(const char* extra, size_t length, ZipMember& member, bool fullUncompressed,
                bool fullCompressed, bool fullOffset) {
    // Each block is a 2-byte id, a 2-byte length and that many bytes of data. A block that runs
    // past the field ends the walk.
    for (size_t at = 0; at + 4 <= length;) {
        const uint16_t id = Get16(extra + at);
        const size_t size = Get16(extra + at + 2);
        if (at + 4 + size > length) {
            break;
        }
        if (id == kZip64Extra) {
            const char* field = extra + at + 4;
            size_t used = 0;
            // Only values whose slot is full are stored, packed without gaps: if the offset alone
            // is full, it lies at byte 0 of the block, not at byte 16.
            for (auto [full, target] : {std::pair{fullUncompressed, &member.uncompressedSize},
                                        std::pair{fullCompressed, &member.compressedSize},
                                        std::pair{fullOffset, &member.headerOffset}}) {
                if (!full) {
                    continue;
                }
                if (used + 8 > size) {
                    return false;
                }
                *target = Get64(field + used);
                used += 8;
            }
            return true;
        }
        at += 4 + size;
    }
    // With no ZIP64 block, a full slot has no real value behind it, so the entry can't be used.
    return !fullUncompressed && !fullCompressed && !fullOffset;
}

}  // namespace

std::optional<std::vector<ZipMember>> ReadZipDirectory(int fd, uint64_t size) {
    const std::optional<Bounds> bounds = ReadBounds(fd, size);
    if (!bounds) {
        return std::nullopt;
    }
    std::string directory;
    if (!ReadAt(fd, directory, static_cast<size_t>(bounds->size), bounds->offset)) {
        return std::nullopt;
    }
    std::vector<ZipMember> members;
    members.reserve(static_cast<size_t>(bounds->entries));
    size_t at = 0;
    for (uint64_t index = 0; index < bounds->entries; ++index) {
        // The position never passes the directory's size, so the subtraction can't wrap.
        if (directory.size() - at < kCentralSize || Get32(&directory[at]) != kCentralSignature) {
            return std::nullopt;
        }
        const char* header = &directory[at];
        const size_t nameLength = Get16(header + 28);
        const size_t extraLength = Get16(header + 30);
        const size_t commentLength = Get16(header + 32);
        const size_t length = kCentralSize + nameLength + extraLength + commentLength;
        if (directory.size() - at < length) {
            return std::nullopt;
        }
        ZipMember member;
        member.madeBy = Get16(header + 4);
        member.flags = Get16(header + 8);
        member.method = Get16(header + 10);
        member.crc = Get32(header + 16);
        member.compressedSize = Get32(header + 20);
        member.uncompressedSize = Get32(header + 24);
        member.externalAttributes = Get32(header + 38);
        member.headerOffset = Get32(header + 42);
        member.name.assign(header + kCentralSize, nameLength);
        if (!ApplyZip64(header + kCentralSize + nameLength, extraLength, member,
                        member.uncompressedSize == kFull32, member.compressedSize == kFull32,
                        member.headerOffset == kFull32)) {
            return std::nullopt;
        }
        // A first check only; ZipDataOffset later tests that a whole local header fits there.
        if (member.headerOffset > size) {
            return std::nullopt;
        }
        members.push_back(std::move(member));
        at += length;
    }
    // A directory longer than its stated entries holds more of them than the
    // end record counts (65,535 of 100,000 without a ZIP64 record): taking
    // the count would install part of the game as if it were all.
    if (at != directory.size()) {
        return std::nullopt;
    }
    return members;
}

std::optional<uint64_t> ZipDataOffset(int fd, uint64_t size, const ZipMember& member) {
    std::string header;
    if (member.headerOffset > size || size - member.headerOffset < kLocalSize ||
        !ReadAt(fd, header, kLocalSize, member.headerOffset) ||
        Get32(header.data()) != kLocalSignature) {
        return std::nullopt;
    }
    // The lengths come from the local header because its extra field may differ from the
    // directory's. A header at 1000 with a 5-byte name and 20 extra bytes puts the data at 1055.
    const uint64_t start =
        member.headerOffset + kLocalSize + Get16(&header[26]) + Get16(&header[28]);
    if (start > size || size - start < member.compressedSize) {
        return std::nullopt;
    }
    return start;
}
