/*
 * Runs a verification or an update on a detached thread and hands its progress, then an end
 * notice, to the owner's callback. The thread and the InstallTask each hold a share of one Shared,
 * so the state outlives whichever goes first. Destroying the InstallTask sets stop, which silences
 * Send and is also what the job's abandon function reports, so the job can end early with nobody
 * waiting for it.
 */
#include "install/install_task.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <thread>

#include "install/installed_game.h"
#include "install/manifest_fetch.h"
#include "kiln/log/logger.h"

struct InstallTask::Shared {
    explicit Shared(Post post) : post(std::move(post)) {}
    Post post;
    // Set only by the destructor, under posting. It is atomic because the abandon functions read
    // it without that lock.
    std::atomic<bool> stop{false};
    // Held while a notice is handed out, so none is once the owner has gone.
    std::mutex posting;
    // Not guarded by posting: Progress uses it before Send takes the lock, so progress must come
    // from one thread at a time.
    std::chrono::steady_clock::time_point lastProgress{};

    void Send(const InstallNotice& notice) {
        std::lock_guard<std::mutex> lock(posting);
        if (!stop) {
            post(notice);
        }
    }

    // Drops a notice that follows the last one sent by less than 100 ms, unless the stage is
    // complete: 40 of 100 after 30 ms is dropped, 100 of 100 is sent at once.
    void Progress(UpdateStage stage, uint64_t done, uint64_t total) {
        const auto now = std::chrono::steady_clock::now();
        if (done < total && now - lastProgress < std::chrono::milliseconds(100)) {
            return;
        }
        lastProgress = now;
        InstallNotice notice;
        notice.stage = stage;
        notice.done = done;
        notice.total = total;
        Send(notice);
    }
};

InstallTask::InstallTask(std::shared_ptr<Shared> shared) : shared(std::move(shared)) {}

InstallTask::~InstallTask() {
    // Waits for a notice being handed out. The callback must therefore not destroy the task
    // itself, as its thread already holds this non-recursive mutex.
    std::lock_guard<std::mutex> lock(shared->posting);
    shared->stop = true;
}

std::unique_ptr<InstallTask> InstallTask::Verify(const std::string& dataFolder, Post post) {
    auto shared = std::make_shared<Shared>(std::move(post));
    Logger::ReadyForThreads();
    std::thread([shared, dataFolder] {
        VerifyOptions options;
        options.progress = [&shared](uint64_t done, uint64_t total) {
            shared->Progress(UpdateStage::Checking, done, total);
        };
        options.abandon = [&shared] { return shared->stop.load(); };
        const auto states = VerifyInstalled(dataFolder, options);
        InstallNotice end;
        end.kind = InstallNotice::Kind::Verified;
        if (states) {
            end.damaged =
                static_cast<size_t>(std::count_if(states->begin(), states->end(), [](FileState s) {
                    return s != FileState::Intact;
                }));
        } else {
            // No record, or abandoned: nothing is known to be intact.
            end.damaged = 1;
        }
        shared->Send(end);
    }).detach();
    return std::unique_ptr<InstallTask>(new InstallTask(shared));
}

std::unique_ptr<InstallTask> InstallTask::Update(const std::string& dataFolder,
                                                 const std::string& folder, UpdateSource source,
                                                 bool heal, Post post) {
    auto shared = std::make_shared<Shared>(std::move(post));
    Logger::ReadyForThreads();
    std::thread([shared, dataFolder, folder, source, heal] {
        InstallNotice end;
        end.kind = InstallNotice::Kind::Updated;
        const auto abandon = [&shared] { return shared->stop.load(); };
        // An exception leaving a thread's function ends the process, so a failed fetch, parse or
        // update becomes a Failed notice with its text.
        try {
            UpdateJob job;
            job.dataFolder = dataFolder;
            job.folder = folder;
            job.manifestBytes = FetchManifest(source.manifest, abandon);
            // The manifest is parsed here for its pieces alone; the job gets the raw bytes, and
            // one URL per piece in the pieces' order.
            job.pieceUrls =
                PieceUrlsFor(ReadGameManifest(job.manifestBytes).pieces, source.fileUrls,
                             std::string(source.manifest.url.utf8_str()));
            job.verifyAll = heal;
            job.progress = [&shared](UpdateStage stage, uint64_t done, uint64_t total) {
                shared->Progress(stage, done, total);
            };
            job.abandon = abandon;
            const UpdateResult result = RunUpdate(job);
            end.outcome = result.outcome;
            end.message = result.message;
        } catch (const std::exception& error) {
            end.outcome = UpdateOutcome::Failed;
            end.message = error.what();
        }
        shared->Send(end);
    }).detach();
    return std::unique_ptr<InstallTask>(new InstallTask(shared));
}
