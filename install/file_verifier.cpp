/*
 * Hashes a list of files on a pool of threads and gives a state for each. VerifyFiles starts the
 * threads, then polls until they have ended: the calling thread asks abandon, reports progress and
 * waits up to 100 ms. The threads share one Verification, draw positions from an atomic counter
 * and write each state into its own slot, so the states need no lock. Raising the stop flag ends
 * the threads early, and the half-made states are then dropped.
 */
#include "install/file_verifier.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <thread>

#include "download/file_descriptor.h"
#include "install/installed_path.h"
#include "kiln/log/logger.h"
#include "platform/sha256.h"
#include "platform/utf8_files.h"

namespace {

constexpr size_t kBlock = size_t{1} << 20;
constexpr unsigned kMaxThreads = 64;

class Verification {
  public:
    // folder and members are kept by reference, so both must outlive the object. States begin as
    // Damaged, so a member that no thread reached cannot pass for Intact.
    Verification(const std::string& folder, const std::vector<ManifestMember>& members)
        : folder(folder), members(members), states(members.size(), FileState::Damaged) {
        // Indexes are sorted, not members, so states keeps the caller's order: sizes 5, 90, 40
        // give the order 1, 2, 0. Starting with the largest avoids one thread hashing a big file
        // alone at the end.
        order.resize(members.size());
        std::iota(order.begin(), order.end(), size_t{0});
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return members[a].size > members[b].size; });
    }

    void Work() {
        std::vector<char> block(kBlock);
        for (size_t next = taken++; next < order.size() && !stop; next = taken++) {
            const size_t index = order[next];
            uint64_t read = 0;
            states[index] = Check(members[index], block, read);
            // Whatever was not read counts as checked.
            hashed += members[index].size - read;
        }
        std::lock_guard<std::mutex> lock(mutex);
        ++finished;
        changed.notify_all();
    }

    // Waits up to 100 ms for the threads; true when all have ended.
    bool WaitEnd(unsigned threads) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(100),
                                [&] { return finished == threads; });
    }

    uint64_t Done() const { return hashed; }
    void Stop() { stop = true; }
    bool Stopped() const { return stop; }
    std::vector<FileState>& States() { return states; }

  private:
    FileState Check(const ManifestMember& member, std::vector<char>& block, uint64_t& read) {
        const std::optional<std::string> path = InstalledPath(folder, member.path);
        if (!path) {
            return FileState::Damaged;
        }
        FileDescriptor file(utf8::open(path->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!file.IsOpen()) {
            // The failed open does not tell an absent file from an unreadable one, so lstat is
            // asked. ENOTDIR means a parent is no folder, so nothing can be there. lstat sees a
            // link itself, which makes a dangling link Damaged, not Missing.
            struct stat info {};
            return utf8::lstat(path->c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR)
                       ? FileState::Missing
                       : FileState::Damaged;
        }
        struct stat info {};
        // A file of the wrong length is settled here without reading a byte.
        if (fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
            static_cast<uint64_t>(info.st_size) != member.size) {
            return FileState::Damaged;
        }
        Sha256 digest;
        uint64_t left = member.size;
        while (left > 0 && !stop) {
            const ssize_t n = ::read(file.get(), block.data(), block.size());
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            // A file that grew after fstat is hashed only up to the member's size: with 10 bytes
            // left, a read of 25 counts as 10.
            const uint64_t got = std::min<uint64_t>(static_cast<uint64_t>(n), left);
            digest.Update(block.data(), got);
            left -= got;
            read += got;
            hashed += got;
        }
        // Bytes are still left after a read error, an early end of file or a stop, so these give
        // Damaged whatever the digest.
        return left == 0 && digest.Finish() == member.sha256 ? FileState::Intact
                                                             : FileState::Damaged;
    }

    const std::string& folder;
    const std::vector<ManifestMember>& members;
    std::vector<size_t> order;
    std::vector<FileState> states;
    std::atomic<size_t> taken{0};
    // Grows by each block and then by a member's unread rest: a 100-byte member whose reading
    // breaks off at 60 adds 60, then 40. Without the rest, progress would stay short of the total.
    std::atomic<uint64_t> hashed{0};
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable changed;
    unsigned finished = 0;
};

}  // namespace

std::optional<std::vector<FileState>> VerifyFiles(const std::string& folder,
                                                  const std::vector<ManifestMember>& members,
                                                  const VerifyOptions& options) {
    uint64_t total = 0;
    for (const ManifestMember& member : members) {
        total += member.size;
    }
    unsigned threads = options.threads != 0 ? options.threads : std::thread::hardware_concurrency();
    threads = std::clamp<unsigned>(threads, 1, kMaxThreads);
    // At most one thread per member, yet one for an empty list: 8 cores and 3 members give 3.
    // hardware_concurrency may answer 0, which the clamp above raises to 1.
    threads = static_cast<unsigned>(std::min<size_t>(threads, std::max<size_t>(members.size(), 1)));
    Verification verification(folder, members);
    std::vector<std::thread> pool;
    pool.reserve(threads);
    Logger::ReadyForThreads();
    for (unsigned i = 0; i < threads; ++i) {
        pool.emplace_back([&verification] { verification.Work(); });
    }
    do {
        if (!verification.Stopped() && options.abandon()) {
            verification.Stop();
        }
        options.progress(verification.Done(), total);
    } while (!verification.WaitEnd(threads));
    for (std::thread& thread : pool) {
        thread.join();
    }
    if (verification.Stopped()) {
        return std::nullopt;
    }
    options.progress(total, total);
    return std::move(verification.States());
}
