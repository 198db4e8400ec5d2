// What a start finds of an installed game.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "install/install_record.h"
#include "install/update_commit.h"

struct InstalledGame {
    InstallRecord record;
    // Every file the record lists is there with its size (not read).
    bool whole = false;
    // The record's version is the one whose manifest has this SHA-256 (the
    // configuration's): nothing to update.
    bool current = false;
};

// Completes or throws away an interrupted update first (recovery tells
// which), then reads the record. Nothing when no game is recorded or the
// interrupted update could not be completed. manifestSha256: the 64 hex
// digits the configuration gives its manifest. Any thread; never throws.
std::optional<InstalledGame> FindInstalledGame(const std::string& dataFolder,
                                               const std::string& manifestSha256,
                                               Recovery& recovery);

// The URL of each of the manifest's pieces: the configuration's file URL
// whose last part is the piece's name, else the piece's name beside the
// manifest's URL.
std::vector<std::string> PieceUrlsFor(const std::vector<ManifestPiece>& pieces,
                                      const std::vector<std::string>& fileUrls,
                                      const std::string& manifestUrl);
