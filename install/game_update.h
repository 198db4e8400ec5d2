// Verify, heal and update an installed game: the engine's entry points.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "install/file_verifier.h"

enum class UpdateStage { Checking, Fetching, Applying };

enum class UpdateOutcome {
    Done,       // the folder holds the new version, and the record says so
    Abandoned,  // abandon answered true; nothing changed
    Damaged,    // a member arrived wrong twice (message names it); nothing changed
    DiskFull,   // too little room for the new files and the journal; nothing changed
    Failed,     // anything else (message); nothing changed unless the journal was written
};

struct UpdateResult {
    UpdateOutcome outcome = UpdateOutcome::Failed;
    std::string message;
    size_t members = 0;         // members fetched
    uint64_t fetchedBytes = 0;  // bytes of range replies received
    uint64_t neededBytes = 0;   // room the update needed on the disk
};

struct UpdateJob {
    std::string dataFolder;              // where the install record lives
    std::string folder;                  // the download folder the game is (to be) installed in
    std::string manifestBytes;           // the new version's manifest document
    std::vector<std::string> pieceUrls;  // one per piece of the manifest, in its order
    // Heal: hash every member first. Update: trust the install record for
    // members whose path, size and hash it lists unchanged, when the manifest
    // updates from the installed version (otherwise every member is fetched).
    bool verifyAll = false;
    unsigned threads = 0;  // hashing threads; 0: one per core
    // Calling thread: the stage and its bytes done of total.
    std::function<void(UpdateStage, uint64_t done, uint64_t total)> progress =
        [](UpdateStage, uint64_t, uint64_t) {};
    std::function<bool()> abandon = [] { return false; };
};

// Brings job.folder to the manifest's version: fetches only the members that
// differ (range requests into the pieces), stages and checks them, then
// applies them through the journal (update_commit.h). An interrupted earlier
// update is completed or thrown away first. Calling thread: a worker; never
// throws.
UpdateResult RunUpdate(const UpdateJob& job);

// The state of every member of the installed version (install record).
// Nothing when abandoned or when no game is recorded. Calling thread: a worker.
std::optional<std::vector<FileState>> VerifyInstalled(const std::string& dataFolder,
                                                      const VerifyOptions& options);
