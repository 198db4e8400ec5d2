// The install record: which version of the game is installed where, kept in
// the data folder. The record ("install.xml") names the download folder and a
// copy of the installed version's manifest ("installed-<SHA-256>.xml", every
// file with its size and hash), so replacing the record alone moves the
// installation from one version to the next.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "config/game_manifest.h"

struct InstallRecord {
    std::string folder;        // the download folder (UTF-8): the members' base
    GameManifest manifest;     // what is installed there
    std::string manifestCopy;  // the file name of its copy in the data folder
};

// The record of dataFolder; nothing when there is none or it cannot be read
// (a damaged record or manifest copy is logged at error level). Any thread.
std::optional<InstallRecord> LoadInstallRecord(const std::string& dataFolder);

// Writes the manifest copy (manifestBytes, a document ReadGameManifest takes)
// and then the record naming it and folder, each atomically; other copies are
// removed afterwards. Raises std::runtime_error naming the file that could not
// be written; the earlier record then still holds. Any thread.
void SaveInstallRecord(const std::string& dataFolder, const std::string& folder,
                       std::string_view manifestBytes);

// The manifest copy's file name for manifestBytes, or for a document whose
// SHA-256 is the 64 hex digits sha256Hex.
std::string ManifestCopyName(std::string_view manifestBytes);
std::string ManifestCopyNameOf(const std::string& sha256Hex);

// The manifest copy named name, checked against its name; raises
// std::runtime_error when it is missing, changed or unreadable.
GameManifest LoadManifestCopy(const std::string& dataFolder, const std::string& name);

// Writes only the manifest copy (as SaveInstallRecord's first step) and
// returns its name.
std::string SaveManifestCopy(const std::string& dataFolder, std::string_view manifestBytes);

// Points the record at the manifest copy name (already saved) and folder,
// then removes the other copies. Raises as SaveInstallRecord.
void SaveRecordOf(const std::string& dataFolder, const std::string& folder,
                  const std::string& copyName);

// Removes the record and every manifest copy (the game is no longer known).
void ForgetInstallRecord(const std::string& dataFolder);
