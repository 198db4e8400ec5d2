// The manifest of a packed game (manifest.xml, docs/manifest.md): its version
// and the versions it updates, the published pieces with their SHA-256, and
// every member of the archive with its SHA-256 and where its compressed bytes
// lie in the pieces. tidewell-pack writes it; the program reads it to verify,
// heal and update an installed game.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sha256.h"

// Larger documents are refused unread (some 500,000 members fit).
constexpr size_t kMaxManifestBytes = size_t{128} << 20;
// The joiner names pieces with three digits.
constexpr size_t kMaxManifestPieces = 999;

constexpr unsigned kMethodStored = 0;
constexpr unsigned kMethodDeflated = 8;

struct ManifestPiece {
    std::string name;  // the file name, the last part of its URL
    uint64_t size = 0;
    Sha256Digest sha256{};
};

// Paths are UTF-8, "/" separated, relative to the download folder (the
// archive's top folder comes first), without a trailing "/".
struct ManifestFolder {
    std::string path;
    unsigned mode = 0;     // permission bits, at most 07777
    int64_t modified = 0;  // seconds since the epoch
};

struct ManifestMember {
    std::string path;
    uint64_t size = 0;  // uncompressed
    unsigned mode = 0;  // permission bits, at most 07777
    int64_t modified = 0;
    Sha256Digest sha256{};  // of the uncompressed bytes
    // The member's compressed data (after its local header) in the pieces
    // taken as one stream: it may run from one piece into the next.
    uint64_t offset = 0;
    uint64_t compressedSize = 0;
    unsigned method = kMethodStored;  // kMethodStored or kMethodDeflated
};

struct GameManifest {
    std::string version;
    std::vector<std::string> updatesFrom;  // earlier versions this one updates
    std::vector<ManifestPiece> pieces;     // in the order they join
    std::vector<ManifestFolder> folders;   // parents before children
    std::vector<ManifestMember> members;   // in archive order
};

// True for a version as the manifest holds one: 1 to 64 bytes of UTF-8
// without control characters.
bool IsManifestVersion(std::string_view text);

// The document for manifest. Control characters other than tab, line feed
// and carriage return cannot be written in XML: callers refuse such names
// and versions beforehand (the text would not read back).
std::string WriteGameManifest(const GameManifest& manifest);

// Reads a manifest document. Raises std::runtime_error with a message naming
// the first fault ("manifest: ...") for anything WriteGameManifest would not
// have written from a sound manifest: a document over kMaxManifestBytes or
// not well-formed, a root other than "manifest" or a format other than 1,
// stated counts that differ from the elements present, a path that is empty,
// absolute, has an empty, "." or ".." component or a "\", or one the system
// would not keep as written (confined_path.h), two entries of one path or an
// entry below a member, a number or hash that is not written as the format
// says, a stored member whose sizes differ, a range outside the pieces or
// overlapping another, no piece or more than kMaxManifestPieces. Any thread.
GameManifest ReadGameManifest(std::string_view bytes);

// Where the stream range [offset, offset + size) lies in the pieces: one
// span per piece it touches, in order. Empty when size is 0; raises
// std::out_of_range when the range runs past the last piece.
struct PieceSpan {
    size_t piece;     // index into pieces
    uint64_t offset;  // within that piece
    uint64_t size;
    bool operator==(const PieceSpan&) const = default;
};
std::vector<PieceSpan> PieceSpansOf(const std::vector<ManifestPiece>& pieces, uint64_t offset,
                                    uint64_t size);
