// A verification, heal or update of the installed game on a thread of its
// own, for a window or session that must not wait on it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/game_config.h"
#include "install/game_update.h"

struct InstallNotice {
    enum class Kind {
        Progress,  // stage, done and total
        Verified,  // the verification ended: damaged members (0: all intact)
        Updated,   // the heal or update ended: outcome and message
    };
    Kind kind = Kind::Progress;
    UpdateStage stage = UpdateStage::Checking;
    uint64_t done = 0;
    uint64_t total = 0;
    size_t damaged = 0;
    UpdateOutcome outcome = UpdateOutcome::Failed;
    std::string message;
};

// What a heal or update needs from the configuration.
struct UpdateSource {
    ManifestInfo manifest;
    std::vector<std::string> fileUrls;  // the configuration's file URLs
};

class InstallTask {
  public:
    // Called on the task's thread, progress at most every 100 ms, then one
    // end notice; the receiver queues it to its own thread. Never called once
    // the task has been destroyed.
    using Post = std::function<void(const InstallNotice&)>;

    // Verifies the recorded game.
    static std::unique_ptr<InstallTask> Verify(const std::string& dataFolder, Post post);
    // Fetches the configuration's manifest and brings folder to it: a heal
    // (every member hashed first) or an update (the record trusted).
    static std::unique_ptr<InstallTask> Update(const std::string& dataFolder,
                                               const std::string& folder, UpdateSource source,
                                               bool heal, Post post);

    // Asks the task to end and returns at once (after a notice being handed
    // out); its thread goes on alone until it has ended (an update past its
    // journal completes first), telling no one.
    ~InstallTask();
    InstallTask(const InstallTask&) = delete;
    InstallTask& operator=(const InstallTask&) = delete;

  private:
    struct Shared;
    explicit InstallTask(std::shared_ptr<Shared> shared);
    std::shared_ptr<Shared> shared;
};
