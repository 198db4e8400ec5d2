/*
 * Empties files step by step, then unlinks them on a worker thread. Remove only queues a path; Run
 * takes the paths in order, and Finish waits until none is queued or busy, or one has failed. The
 * queue and its flags are shared under lock, with changed waking both sides.
 */
#include "download/piece_remover.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include <chrono>

#include "download/file_descriptor.h"
#include "kiln/log/logger.h"
#include "platform/utf8_files.h"

namespace {

// How often a waiting join checks for a stop.
constexpr auto kCheckInterval = std::chrono::milliseconds(10);

struct Stopped {};

}  // namespace

bool ShrinkTo(int fd, off_t size, off_t target, off_t step,
              const std::function<void()>& checkpoint) {
    while (size > target) {
        checkpoint();
        // With size 10, target 0 and step 4 the cuts are 6, 2 and 0; comparing the remainder with
        // step keeps size from passing target.
        size = size - target > step ? size - step : target;
        if (::ftruncate(fd, size) != 0) {
            return false;
        }
    }
    return true;
}

PieceRemover::PieceRemover(off_t step) : step(step) {
    Logger::ReadyForThreads();
    thread = std::thread([this] { Run(); });
}

PieceRemover::~PieceRemover() {
    {
        std::lock_guard<std::mutex> guard(lock);
        // Set under the lock, or Run could test its condition, miss the notify and sleep on while
        // join waits.
        stopping = true;
    }
    changed.notify_all();
    thread.join();
}

void PieceRemover::Remove(std::string path) {
    {
        std::lock_guard<std::mutex> guard(lock);
        queue.push_back(std::move(path));
    }
    changed.notify_all();
}

bool PieceRemover::Finish(const std::function<void()>& checkpoint) {
    std::unique_lock<std::mutex> guard(lock);
    while (!failed && (busy || !queue.empty())) {
        guard.unlock();
        checkpoint();
        guard.lock();
        changed.wait_for(guard, kCheckInterval,
                         [this] { return failed || (!busy && queue.empty()); });
    }
    return !failed;
}

void PieceRemover::Run() {
    // Takes the lock itself, so Run must have released it before ShrinkTo calls this.
    const auto checkpoint = [this] {
        std::lock_guard<std::mutex> guard(lock);
        if (stopping) {
            throw Stopped();
        }
    };
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
        changed.wait(guard, [this] { return stopping || (!failed && !queue.empty()); });
        if (stopping) {
            return;
        }
        const std::string path = queue.front();
        queue.pop_front();
        // Set before the lock is released, so that Finish cannot see an empty queue and no work
        // while a piece is being removed.
        busy = true;
        guard.unlock();
        bool removed = false;
        try {
            bool shrunk = false;
            {
                const FileDescriptor piece(utf8::open(path.c_str(), O_WRONLY));
                struct stat info {};
                // A piece that does not open counts as size 0: ShrinkTo cuts nothing and returns
                // true, and unlink decides.
                const off_t size =
                    piece.IsOpen() && ::fstat(piece.get(), &info) == 0 ? info.st_size : 0;
                shrunk = ShrinkTo(piece.get(), size, 0, step, checkpoint);
            }
            // Closed first: Windows removes no file that is still open.
            removed = shrunk && (utf8::unlink(path.c_str()) == 0 || errno == ENOENT);
        } catch (const Stopped&) {
            guard.lock();
            busy = false;
            return;
        }
        if (!removed) {
            Logger::ErrorLog("Fail to delete joined piece : " + wxString::FromUTF8(path));
        }
        guard.lock();
        busy = false;
        failed = failed || !removed;
        changed.notify_all();
    }
}
