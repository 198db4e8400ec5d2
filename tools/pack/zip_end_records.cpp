/*
 * Lays out the closing records of a zip archive byte by byte, and tells how long the ones minizip
 * wrote are, so that a caller can replace them. ZipEndRecords chooses the ZIP64 form by entry
 * count, offset or size, MinizipEndLength by offset alone; the new records are therefore at least
 * as long as the old.
 */
#include "tools/pack/zip_end_records.h"

namespace {

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kZip64EndSignature = 0x06064b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr uint64_t kEndLength = 22;
constexpr uint64_t kZip64EndLength = 56;
constexpr uint64_t kZip64LocatorLength = 20;
constexpr uint64_t kFull16 = 0xffff;
constexpr uint64_t kFull32 = 0xffffffff;

// Zip fields are little-endian: 0x06054b50 in 4 bytes comes out as 50 4b 05 06.
void Put(std::string& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out += static_cast<char>((value >> (8 * i)) & 0xff);
    }
}

}  // namespace

std::string ZipEndRecords(uint64_t entries, uint64_t offset, uint64_t size) {
    std::string out;
    // Reaching the full value is enough, since a full field means "see the ZIP64 record": 65,534
    // entries still fit, 65,535 do not.
    const bool zip64 = entries >= kFull16 || offset >= kFull32 || size >= kFull32;
    if (zip64) {
        // The ZIP64 end record follows the directory directly, so the directory's end is the
        // position the locator must give.
        const uint64_t at = offset + size;
        Put(out, kZip64EndSignature, 4);
        Put(out, kZip64EndLength - 12, 8);  // the record's length after this field
        Put(out, (3u << 8) | 45, 2);        // made by: Unix, version 4.5
        Put(out, 45, 2);                    // needed to extract: 4.5
        Put(out, 0, 4);                     // this disk
        Put(out, 0, 4);                     // the directory's disk
        Put(out, entries, 8);               // entries on this disk
        Put(out, entries, 8);               // entries
        Put(out, size, 8);
        Put(out, offset, 8);
        Put(out, kZip64LocatorSignature, 4);
        Put(out, 0, 4);  // the disk of the ZIP64 end record
        Put(out, at, 8);
        Put(out, 1, 4);  // disks
    }
    Put(out, kEndSignature, 4);
    Put(out, 0, 2);
    Put(out, 0, 2);
    Put(out, zip64 && entries >= kFull16 ? kFull16 : entries, 2);
    Put(out, zip64 && entries >= kFull16 ? kFull16 : entries, 2);
    Put(out, size >= kFull32 ? kFull32 : size, 4);
    Put(out, offset >= kFull32 ? kFull32 : offset, 4);
    Put(out, 0, 2);  // comment length
    return out;
}

uint64_t MinizipEndLength(uint64_t offset) {
    return offset >= kFull32 ? kZip64EndLength + kZip64LocatorLength + kEndLength : kEndLength;
}
