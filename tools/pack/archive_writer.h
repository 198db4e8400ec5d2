// Writing a game folder as one zip archive in pieces.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/game_manifest.h"
#include "tools/pack/folder_listing.h"

// True when the file's bytes are already compressed: known formats by their
// extension, others by how little a quick deflate of their start saves.
bool LooksCompressed(const std::string& name, const std::string& sample);

// The archive as the manifest describes it: its pieces (with their SHA-256),
// folders and members; the version is left to the caller.
struct WrittenArchive {
    GameManifest manifest;
    uint64_t size = 0;
    size_t entries = 0;
};

// Writes folder's entries (ListFolder) under the top folder top as a zip
// archive: names in UTF-8 (flagged so), Unix modes and times kept, folders
// as their own entries, deflate unless the data is already compressed, ZIP64
// where sizes, offsets or the count of entries need it. Each file is opened
// without following links and must be as it was listed, before and after
// its reading. The archive goes into pieces of pieceSize bytes named
// archiveName.001, ... inside piecesFolder, which are then read back for
// their SHA-256. Progress on standard error. Raises std::runtime_error with
// a message for the user.
WrittenArchive WriteArchive(const std::string& folder, const std::vector<FolderEntry>& entries,
                            const std::string& top, const std::string& piecesFolder,
                            const std::string& archiveName, uint64_t pieceSize);
