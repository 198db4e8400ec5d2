// A game version published as the engine meets it: pieces holding every
// member's bytes (stored or deflated, behind a header-sized gap, running
// across piece boundaries) and the manifest that says where they lie. Small
// and exact, for the engine's own cases; the packer's real output is used
// where the whole path is tested.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/game_manifest.h"

namespace test {

struct GameFile {
    std::string path;
    std::string content;
    unsigned mode = 0644;
    bool deflate = true;
};

struct PublishedGame {
    GameManifest manifest;
    std::string manifestBytes;
    std::vector<std::string> pieceFiles;  // full paths, in order
};

// Writes the pieces ("game.zip.001", ...) of pieceSize bytes (the last may be
// shorter) and manifest.xml into folder. Folders are every parent of a file.
PublishedGame PublishGame(const std::string& folder, const std::string& version,
                          const std::vector<GameFile>& files, uint64_t pieceSize,
                          const std::vector<std::string>& updatesFrom = {});

// The piece URLs for a game published under base ("http://.../v1").
std::vector<std::string> PieceUrls(const PublishedGame& game, const std::string& base);

// Bytes that deflate hardly at all.
std::string Incompressible(size_t size, uint32_t seed);

}  // namespace test
