// Downloads one file with the real worker and the real resume record, in a
// process of its own, for the tests on delayed and lossy links:
//
//   tidewell_segment_child FOLDER URL SIZE PROBE_URL [MIRROR_URL...]
//
// The file lands in FOLDER under the last part of URL; FOLDER/resumer.xml is
// its record, written as the install session writes it (at the start, every
// few seconds and at the end) and read back at the next start, so a run killed
// at any moment is continued by the next. Prints "saved N" (the bytes stored)
// after each write of the record, "done" and exits 0 once the file is
// complete; exits 1 on a failure, with the worker's key.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>
#include <wx/event.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/thread.h>

#include "config/resumer_info.h"
#include "download/download_item.h"
#include "download/download_thread.h"
#include "download/status.h"
#include "download/worker_events.h"

namespace {

// The worker's notices, kept until the main thread reads them.
class Sink : public wxEvtHandler {
  public:
    void QueueEvent(wxEvent* event) override {
        std::lock_guard lock(guard);
        auto* notice = static_cast<wxThreadEvent*>(event);
        const Status status = notice->GetPayload<Status>();
        if (event->GetId() == ID_DOWNLOAD_COMPLETE) {
            complete = true;
        } else if (status.kind == StatusKind::Error) {
            failure = std::string(status.failureKey.utf8_str());
        } else if (status.kind == StatusKind::WaitingForNetwork) {
            std::printf("waiting\n");
            std::fflush(stdout);
        }
        if (event->GetId() == ID_DOWNLOAD_END) {
            ended = true;
        }
        delete event;
    }

    std::mutex guard;
    bool complete = false;
    bool ended = false;
    std::string failure;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s FOLDER URL SIZE PROBE_URL [MIRROR_URL...]\n", argv[0]);
        return 64;
    }
    wxInitializer toolkit(argc, argv);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const wxString folder = wxString::FromUTF8(argv[1]);
    const wxString url = wxString::FromUTF8(argv[2]);
    const uint64_t size = std::strtoull(argv[3], nullptr, 10);
    const wxString record = folder + "/resumer.xml";
    std::vector<wxString> mirrors;
    for (int i = 5; i < argc; ++i) {
        mirrors.push_back(wxString::FromUTF8(argv[i]));
    }

    // The start-up check of the program: the record, if it fits the disk.
    const std::vector<FileEntry> files = {
        {"g", url, wxString::Format("%llu", (unsigned long long)size), "1"}};
    ResumerInfo resume = CheckResume(record, files);
    resume.SetDownloadDir(folder);
    ResumeEntry& entry = resume.GetEntries().front();
    std::vector<std::shared_ptr<DownloadItem>> items;
    items.push_back(
        std::make_shared<DownloadItem>("g", "1", entry.path, url, size, entry.downloaded_size));
    items.back()->AddSegments(entry.segments);
    items.back()->SetMirrors(mirrors);
    std::printf("resumed %llu %zu\n", (unsigned long long)items.back()->storedBytes(),
                entry.segments.Ranges().size());
    std::fflush(stdout);

    auto copy = std::make_shared<ResumerInfo>(resume);
    auto checkpoint = [copy, &items, record] {
        ResumeEntry& saved = copy->GetEntries().front();
        saved.file_size = items.front()->totalBytes();
        saved.downloaded_size = items.front()->doneBytes();
        saved.segments = items.front()->SegmentsPastPrefix();
        SaveResumeFile(*copy, record);
        // Tests that kill the child wait for a record holding bytes of its own.
        std::printf("saved %llu\n", (unsigned long long)items.front()->storedBytes());
        std::fflush(stdout);
    };
    Sink sink;
    wxCriticalSection guard;
    DownloadThread* worker =
        new DownloadThread(&items, &sink, &worker, &guard, wxString::FromUTF8(argv[4]), checkpoint);
    if (!Threader(&worker, &guard).Run()) {
        return 2;
    }
    // Bounded: far past any test's download.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    for (;;) {
        {
            std::lock_guard lock(sink.guard);
            if (sink.complete || sink.ended) {
                break;
            }
        }
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "no end within the limit\n");
            return 3;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Threader(&worker, &guard).WaitForEnd(std::chrono::seconds(10));
    wxLog::FlushActive();
    if (sink.complete) {
        std::printf("done\n");
    } else {
        std::printf("failed %s\n", sink.failure.c_str());
    }
    // Like the test programs, end without static destruction: the detached
    // worker's last step, after it has deleted itself, takes the toolkit's
    // list of per-thread states, which exit would destroy meanwhile (the
    // child died of SIGSEGV there, its "done" still unflushed).
    std::fflush(nullptr);
    std::_Exit(sink.complete ? 0 : 1);
}
