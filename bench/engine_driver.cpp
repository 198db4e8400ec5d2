// Drives the download engine without a window, for the benchmark script.
//
//   tidewell_engine_bench download URL FILE TOTAL [PROBE_URL [STOP_MS [SHA256]]]
//       downloads URL into FILE with DownloadThread, continuing from FILE's
//       current size, until TOTAL bytes are there; with STOP_MS (not 0), stops
//       the worker after that many milliseconds and succeeds when the
//       worker's count of done bytes equals the file's size; with SHA256 (64
//       hex digits), the file must have it, as a manifest's piece;
//   tidewell_engine_bench join FIRST_PIECE     (NAME.001; appends .002, ...)
//   tidewell_engine_bench extract ARCHIVE      (into the archive's folder)
//
// Prints one line of "key=value" figures: the job's wall seconds, the bytes it
// handled and, for join and extract, the longest gap in milliseconds between
// two stop checkpoints (how long a stop could go unseen). Exit code 0 when the
// job succeeded.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>
#include <wx/event.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/thread.h>

#include "download/archive_join.h"
#include "download/download_item.h"
#include "download/download_thread.h"
#include "download/status.h"
#include "download/worker_events.h"
#include "download/zip_extract.h"
#include "platform/sha256.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration elapsed) {
    return std::chrono::duration<double>(elapsed).count();
}

uint64_t FileSize(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

// Receives the worker's events and handles them on the main thread. It keeps
// its own queue, so no application object or event loop is needed.
class Sink : public wxEvtHandler {
  public:
    Sink() { Bind(wxEVT_THREAD, &Sink::OnThreadEvent, this); }

    // Any thread: wxQueueEvent lands here.
    void QueueEvent(wxEvent* event) override {
        std::lock_guard lock(queueLock);
        queue.emplace_back(event);
    }

    // Main thread.
    void Pump() {
        std::deque<std::unique_ptr<wxEvent>> ready;
        {
            std::lock_guard lock(queueLock);
            ready.swap(queue);
        }
        for (auto& event : ready) {
            ProcessEvent(*event);
        }
        wxLog::FlushActive();
    }

    bool finished = false;
    bool succeeded = false;
    Status last;

  private:
    void OnThreadEvent(wxThreadEvent& event) {
        last = event.GetPayload<Status>();
        switch (event.GetId()) {
            case ID_DOWNLOAD_COMPLETE:
                finished = true;
                succeeded = true;
                break;
            case ID_DOWNLOAD_END:
                finished = true;
                break;
            case ID_DOWNLOAD_STATUS:
                if (last.kind == StatusKind::Error) {
                    finished = true;
                }
                break;
            default:
                break;
        }
    }

    std::mutex queueLock;
    std::deque<std::unique_ptr<wxEvent>> queue;
};

int Download(const std::string& url, const std::string& file, uint64_t total,
             const std::string& probe, long stopAfterMs, std::optional<Sha256Digest> sha256) {
    const uint64_t stored = FileSize(file);
    std::vector<std::shared_ptr<DownloadItem>> items;
    items.push_back(std::make_shared<DownloadItem>("bench", "1", wxString::FromUTF8(file),
                                                   wxString::FromUTF8(url), total, stored));
    if (sha256) {
        items.back()->SetExpectedSha256(*sha256);
    }
    Sink sink;
    wxCriticalSection guard;
    DownloadThread* worker = nullptr;

    const auto start = Clock::now();
    worker = new DownloadThread(&items, &sink, &worker, &guard, wxString::FromUTF8(probe));
    if (!Threader(&worker, &guard).Run()) {
        std::fprintf(stderr, "the download worker did not start\n");
        return 2;
    }
    // An hour is far past any benchmark run; it only keeps a fault from hanging the script.
    const auto deadline = start + std::chrono::hours(1);
    bool stopped = false;
    while (!sink.finished && Clock::now() < deadline) {
        sink.Pump();
        if (stopAfterMs > 0 && Clock::now() - start >= std::chrono::milliseconds(stopAfterMs)) {
            // Returns once the worker has unwound and cleared its pointer.
            Threader(&worker, &guard).Stop();
            stopped = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double elapsed = Seconds(Clock::now() - start);
    while (Clock::now() < deadline) {
        {
            wxCriticalSectionLocker lock(guard);
            if (worker == nullptr) {
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    sink.Pump();
    const uint64_t done = items.front()->doneBytes();
    const uint64_t end = items.front()->storedRanges().End();
    items.front()->CloseFile();
    const uint64_t onDisk = FileSize(file);
    if (stopped && onDisk == end) {
        // No record keeps the segments past the prefix: the next run
        // continues from the file's size, so only the prefix stays.
        truncate(file.c_str(), static_cast<off_t>(done));
    }
    // done: where the counted bytes end (segments may lie past the prefix).
    std::printf("seconds=%.4f stored=%llu done=%llu file=%llu ok=%d stopped=%d\n", elapsed,
                static_cast<unsigned long long>(stored), static_cast<unsigned long long>(end),
                static_cast<unsigned long long>(onDisk), sink.succeeded ? 1 : 0, stopped ? 1 : 0);
    if (stopped) {
        // A stop must never record bytes that are not in the file.
        return end == onDisk ? 0 : 1;
    }
    return sink.succeeded && done == total ? 0 : 1;
}

// Notes the longest time between two checkpoints.
struct CheckpointGap {
    Clock::time_point previous = Clock::now();
    Clock::duration longest{};

    void operator()() {
        const auto now = Clock::now();
        longest = std::max(longest, now - previous);
        previous = now;
    }
    double Milliseconds() const {
        return std::chrono::duration<double, std::milli>(longest).count();
    }
};

int Join(const std::string& first) {
    CheckpointGap gap;
    const auto start = Clock::now();
    const bool ok = JoinPieces(wxString::FromUTF8(first), [&gap] { gap(); });
    const double elapsed = Seconds(Clock::now() - start);
    gap();
    wxLog::FlushActive();
    std::printf("seconds=%.4f bytes=%llu max_gap_ms=%.1f ok=%d\n", elapsed,
                static_cast<unsigned long long>(FileSize(first)), gap.Milliseconds(), ok ? 1 : 0);
    return ok ? 0 : 1;
}

int Extract(const std::string& archive) {
    CheckpointGap gap;
    uint64_t written = 0;
    const auto start = Clock::now();
    ExtractJob job;
    job.checkpoint = [&gap] { gap(); };
    job.written = [&written](uint64_t n) { written += n; };
    const bool ok = ExtractArchive(wxString::FromUTF8(archive), job) == ExtractResult::Done;
    const double elapsed = Seconds(Clock::now() - start);
    gap();
    wxLog::FlushActive();
    std::printf("seconds=%.4f bytes=%llu max_gap_ms=%.1f ok=%d\n", elapsed,
                static_cast<unsigned long long>(written), gap.Milliseconds(), ok ? 1 : 0);
    return ok ? 0 : 1;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: tidewell_engine_bench download URL FILE TOTAL [PROBE_URL [STOP_MS "
                 "[SHA256]]]\n"
                 "       tidewell_engine_bench join FIRST_PIECE\n"
                 "       tidewell_engine_bench extract ARCHIVE\n");
    return 64;
}

}  // namespace

int main(int argc, char** argv) {
    wxInitializer toolkit(argc, argv);
    if (!toolkit.IsOk()) {
        std::fprintf(stderr, "the toolkit did not start\n");
        return 2;
    }
    curl_global_init(CURL_GLOBAL_ALL);
    const std::vector<std::string> args(argv + 1, argv + argc);
    int result = 0;
    const std::optional<Sha256Digest> sha256 =
        args.size() == 7 ? ParseSha256Hex(args[6]) : std::nullopt;
    if (args.size() >= 4 && args.size() <= 7 && args[0] == "download" &&
        (args.size() < 7 || sha256)) {
        const std::string probe = args.size() >= 5 ? args[4] : args[1];
        const long stopAfter = args.size() >= 6 ? std::strtol(args[5].c_str(), nullptr, 10) : 0;
        result = Download(args[1], args[2], std::strtoull(args[3].c_str(), nullptr, 10), probe,
                          stopAfter, sha256);
    } else if (args.size() == 2 && args[0] == "join") {
        result = Join(args[1]);
    } else if (args.size() == 2 && args[0] == "extract") {
        result = Extract(args[1]);
    } else {
        result = Usage();
    }
    curl_global_cleanup();
    return result;
}
