// The table of contents of a zip archive, read from its central directory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One entry as the central directory describes it, with the ZIP64 sizes and
// offset already taken from the extra field where the 32-bit fields are full.
struct ZipMember {
    std::string name;  // raw bytes as stored
    uint16_t madeBy = 0;
    uint16_t flags = 0;
    uint16_t method = 0;
    uint32_t crc = 0;
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    uint64_t headerOffset = 0;  // of the local header
    uint32_t externalAttributes = 0;

    bool Encrypted() const { return (flags & 1) != 0; }
    // The Unix st_mode the archive stores, 0 when it was not made on Unix.
    uint32_t UnixMode() const { return (madeBy >> 8) == 3 ? externalAttributes >> 16 : 0; }
};

constexpr uint16_t kZipStored = 0;
constexpr uint16_t kZipDeflated = 8;

// Reads the central directory of the archive open as fd (size bytes long).
// Nothing on a file that is not a zip archive, or whose directory is cut
// short, points outside the file, or holds other than the entries its end
// record states.
std::optional<std::vector<ZipMember>> ReadZipDirectory(int fd, uint64_t size);

// Where the member's data starts, read from its local header; nothing when the
// header is damaged or the data would run past the end of the file.
std::optional<uint64_t> ZipDataOffset(int fd, uint64_t size, const ZipMember& member);
