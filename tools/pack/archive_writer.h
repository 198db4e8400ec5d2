// Writing a game folder as one zip archive in pieces.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/pack/piece_writer.h"

struct FolderEntry {
    std::string name;  // relative to the game folder, "/" separated, UTF-8
    bool directory = false;
    uint64_t size = 0;
    unsigned mode = 0;     // st_mode: type and permission bits
    int64_t modified = 0;  // seconds since the epoch
};

// Every folder and regular file below folder, parents before children, in
// byte order of their names. Raises std::runtime_error for a symbolic link, a
// special file, a name that is not UTF-8 or anything unreadable.
std::vector<FolderEntry> ListFolder(const std::string& folder);

// True when the file's bytes are already compressed: known formats by their
// extension, others by how little a quick deflate of their start saves.
bool LooksCompressed(const std::string& name, const std::string& sample);

struct WrittenArchive {
    std::vector<PieceWriter::Piece> pieces;
    uint64_t size = 0;
    size_t entries = 0;
};

// Writes folder's entries (ListFolder) under the top folder top as a zip
// archive: names in UTF-8 (flagged so), Unix modes and times kept, folders
// as their own entries, deflate unless the data is already compressed, ZIP64
// where sizes or offsets need it. The archive goes into pieces of pieceSize
// bytes named archiveName.001, ... inside piecesFolder. Progress on standard
// error. Raises std::runtime_error with a message for the user.
WrittenArchive WriteArchive(const std::string& folder, const std::vector<FolderEntry>& entries,
                            const std::string& top, const std::string& piecesFolder,
                            const std::string& archiveName, uint64_t pieceSize);
