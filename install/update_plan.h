// Which members an update or a heal fetches, and what it removes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/game_manifest.h"
#include "install/file_verifier.h"

struct UpdatePlan {
    std::vector<size_t> fetch;  // target members to fetch, in the order of their bytes
    // Files and folders of the installed version that the target lacks,
    // deepest first. Files the player made are in neither list.
    std::vector<std::string> remove;
    std::vector<std::string> removeFolders;
    uint64_t fetchBytes = 0;  // compressed bytes of fetch
    uint64_t newBytes = 0;    // their uncompressed bytes
};

// For each target member: whether its path below folder already holds it,
// judged by the installed version's manifest (same path, size and hash) and
// the file's size on disk, without reading it (an update).
std::vector<bool> IntactByRecord(const std::string& folder, const GameManifest& installed,
                                 const GameManifest& target);

// The same from a verification of the target's members (a heal).
std::vector<bool> IntactByStates(const std::vector<FileState>& states);

// Fills plan's remove and removeFolders: what installed has and target lacks.
void PlanRemovals(const GameManifest& target, const GameManifest& installed, UpdatePlan& plan);

// The plan that turns the download folder, holding installed (or nothing
// known: null), into target, given which target members are intact.
UpdatePlan PlanUpdate(const GameManifest& target, const GameManifest* installed,
                      const std::vector<bool>& intact);
