// The game configuration and the language document of a packed game.
#pragma once

#include <string>
#include <vector>

#include "config/game_manifest.h"
#include "tools/pack/pack_options.h"

// The manifest as game.xml names it.
struct ManifestLink {
    std::string name;  // beside the pieces
    Sha256Digest sha256{};
    uint64_t size = 0;
};

struct PublishedGame {
    std::string title;
    std::string group;    // the files' group: the archive's name
    std::string baseUrl;  // where the pieces are published, without a trailing "/"
    std::vector<ManifestPiece> pieces;
    std::string archive;                  // the uncompress target: the first piece
    std::vector<ExecuteOption> executes;  // targets relative to the download folder
    std::string service;                  // report service address; empty: no seeds
    ManifestLink manifest;                // no name: no manifest element
};

// game.xml: patch 1.0, the manifest, one file per piece (its size as
// "hash"), the uncompress and execute actions (os for a system's own), the five seeds, the window
// and its texts.
std::string GameConfigText(const PublishedGame& game);

// language.xml: every interface text in the nine languages, with title as
// S_TITLE in each.
std::string LanguageText(const std::string& title);
