/*
 * Takes a published game all the way to an installed one with the program's real download and
 * extraction threads. InstallPublished serves the folder, checks the set, downloads its files and
 * extracts them, in that order, since each step needs the result of the one before. A WorkerSlot
 * shares its pointer and lock with the running thread and waits for the pointer to become null,
 * while a Sink collects the notices that tell how the thread ended. ExpectSameTree can then
 * compare the result with the original folder.
 */
#include "pack/pack_install.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>

#include "download/download_item.h"
#include "download/download_thread.h"
#include "download/thread.h"
#include "download/uncompress_thread.h"
#include "download/worker_events.h"
#include "support/sandbox.h"
#include "tools/pack/deep_check.h"

namespace test {

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// lstat describes a link itself and not its target. 0 stands for a path that cannot be examined.
mode_t ModeOf(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode : 0;
}

// Reads 1 MiB at a time, so large files need not fit in memory. Both must reach their end to be
// equal, so a file that cannot be opened never matches, while two empty ones do.
bool SameContent(const fs::path& a, const fs::path& b) {
    std::ifstream left(a, std::ios::binary);
    std::ifstream right(b, std::ios::binary);
    std::vector<char> x(1 << 20);
    std::vector<char> y(1 << 20);
    while (left && right) {
        left.read(x.data(), static_cast<std::streamsize>(x.size()));
        right.read(y.data(), static_cast<std::streamsize>(y.size()));
        // The last block is usually short, so only gcount bytes of each buffer are valid. Unequal
        // counts mean unequal lengths.
        if (left.gcount() != right.gcount() ||
            !std::equal(x.begin(), x.begin() + left.gcount(), y.begin())) {
            return false;
        }
    }
    return left.eof() && right.eof();
}

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so a bare name is returned whole.
std::string FileName(const std::string& url) {
    return url.substr(url.rfind('/') + 1);
}

// The thread writes to this pointer and uses this lock, so a slot must outlive its worker. WaitEnd
// gives false if the pointer is still set after 300 seconds.
template <typename Worker>
struct WorkerSlot {
    Worker* worker = nullptr;
    wxCriticalSection guard;
    Worker* Pointer() {
        wxCriticalSectionLocker lock(guard);
        return worker;
    }
    bool WaitEnd() {
        return WaitFor([this] { return Pointer() == nullptr; }, 300s);
    }
};

// The workers' notices: identifiers and failure keys, in order.
class Sink : public wxEvtHandler {
  public:
    // Runs on the worker's thread and records at once instead of queueing. The caller hands over
    // ownership of the event, so it is freed here, also when it is not a wxThreadEvent and is
    // ignored.
    void QueueEvent(wxEvent* event) override {
        std::unique_ptr<wxEvent> owned(event);
        auto* thread = dynamic_cast<wxThreadEvent*>(event);
        std::lock_guard lock(mutex);
        if (thread) {
            ids.push_back(thread->GetId());
            failures.push_back(thread->GetPayload<Status>().failureKey);
        }
    }
    int LastId() {
        std::lock_guard lock(mutex);
        return ids.empty() ? 0 : ids.back();
    }
    wxString LastFailure() {
        std::lock_guard lock(mutex);
        return failures.empty() ? wxString() : failures.back();
    }

  private:
    std::mutex mutex;
    std::vector<int> ids;
    std::vector<wxString> failures;
};

}  // namespace

// The generator's sequence is fixed by the standard, so a seed gives the same bytes on every run.
// Such bytes hardly compress, which keeps archive sizes close to count.
std::string RandomBytes(size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(count, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random());
    }
    return bytes;
}

// A failed ASSERT leaves only this function, so a caller that needs the installation should check
// for a fatal failure before going on.
void InstallPublished(TestServer& server, const fs::path& publish, const fs::path& downloads) {
    for (const auto& item : fs::directory_iterator(publish)) {
        server.ServeBytes("/cdn/" + item.path().filename().string(),
                          Sandbox::ReadFile(item.path().string()));
    }
    // What the server serves, checked as a publisher would before shipping.
    const CheckDeadline deadline(kDeepCheckSeconds);
    const PublishedSet set = ReadPublishedSet(server.Url("/cdn/game.xml"), deadline);
    const std::vector<PublishedFile>& files = set.files;
    for (const PublishedFile& file : files) {
        EXPECT_TRUE(CheckPublishedFile(file, deadline).empty()) << file.url;
    }
    EXPECT_EQ(RunDeepCheck(set, deadline, stdout), 0u);

    fs::create_directories(downloads);
    std::vector<std::shared_ptr<DownloadItem>> items;
    for (const PublishedFile& file : files) {
        const std::string name = FileName(file.url);
        items.push_back(std::make_shared<DownloadItem>(
            "game", name, wxString::FromUTF8((downloads / name).string()),
            wxString::FromUTF8(file.url), std::stoull(file.hash), 0));
    }
    Sink downloadSink;
    WorkerSlot<DownloadThread> download;
    download.worker = new DownloadThread(&items, &downloadSink, &download.worker, &download.guard,
                                         wxString::FromUTF8(server.Url("/cdn/game.xml")));
    ASSERT_TRUE(Threader(&download.worker, &download.guard).Run());
    ASSERT_TRUE(download.WaitEnd());
    // The download thread was given the address of items, so the list may be emptied only after
    // WaitEnd has succeeded.
    items.clear();
    ASSERT_EQ(downloadSink.LastId(), ID_DOWNLOAD_COMPLETE);

    Sink extractSink;
    WorkerSlot<UncompressThread> extract;
    // Only the first file's path is passed although all were downloaded, so the set must list the
    // archive's first piece first.
    extract.worker = new UncompressThread(
        {wxString::FromUTF8((downloads / FileName(files.front().url)).string())}, &extractSink,
        &extract.worker, &extract.guard, "Installing", wxString::FromUTF8(downloads.string()));
    ASSERT_TRUE(Threader(&extract.worker, &extract.guard).Run());
    ASSERT_TRUE(extract.WaitEnd());
    ASSERT_EQ(extractSink.LastId(), ID_EXTRACT_COMPLETE);
    // The completion notice alone does not prove success; its failure key must be empty as well.
    EXPECT_EQ(extractSink.LastFailure(), "") << "an archive failed to extract";
}

// Walking the game folder finds what is missing or altered, and the count of installed entries
// then finds what is extra.
void ExpectSameTree(const fs::path& game, const fs::path& installed) {
    size_t compared = 0;
    for (const auto& item : fs::recursive_directory_iterator(game)) {
        const fs::path relative = fs::relative(item.path(), game);
        const fs::path copy = installed / relative;
        SCOPED_TRACE(relative.string());
        // symlink_status does not follow links, so a link whose target is missing still counts as
        // present.
        ASSERT_TRUE(fs::exists(fs::symlink_status(copy)));
        EXPECT_EQ(ModeOf(copy) & (S_IFMT | 0777), ModeOf(item.path()) & (S_IFMT | 0777));
        if (item.is_regular_file()) {
            EXPECT_TRUE(SameContent(item.path(), copy));
        }
        ++compared;
    }
    size_t present = 0;
    for (auto it = fs::recursive_directory_iterator(installed);
         it != fs::recursive_directory_iterator(); ++it) {
        ++present;
    }
    EXPECT_EQ(present, compared) << "the installation holds more than the game folder";
}

// Gives a file of the wanted size that takes little disk space where the file system supports
// holes; the gap reads as zeros. size must be at least 8, or "tail" would overwrite part of
// "head".
void MakeSparseFile(const fs::path& path, uint64_t size) {
    {
        std::ofstream out(path, std::ios::binary);
        out << "head";
    }
    fs::resize_file(path, size);
    // Opening with both in and out keeps the content; out alone would truncate the file.
    std::fstream tail(path, std::ios::binary | std::ios::in | std::ios::out);
    tail.seekp(static_cast<std::streamoff>(size - 4));
    tail << "tail";
}

}  // namespace test
