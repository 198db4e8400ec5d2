// The records that end a zip archive, written by us rather than by minizip:
// minizip adds the ZIP64 ones only when the directory starts past 4 GiB, so
// an archive of 65,535 entries or more had only a 16-bit count, full, and
// readers took 65,535 for all.
#pragma once

#include <cstdint>
#include <string>

// The end of an archive of entries entries whose central directory starts at
// offset and is size bytes long (no comment): a ZIP64 end record and its
// locator before the end record when a count or a position does not fit its
// field (then 0xFFFF or 0xFFFFFFFF there), the end record alone otherwise.
std::string ZipEndRecords(uint64_t entries, uint64_t offset, uint64_t size);

// The length of what minizip's zipClose writes after the directory when it
// starts at offset.
uint64_t MinizipEndLength(uint64_t offset);
