// The worker that downloads the game's files one after another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <curl/curl.h>
#include <wx/event.h>
#include <wx/string.h>

#include "download/curler.h"
#include "download/download_item.h"
#include "download/status.h"
#include "download/thread.h"
#include "download/time_checker.h"
#include "kiln/build_settings.h"

// For each item that lacks bytes, asks for the range from doneBytes to
// totalBytes and appends the reply (up to three attempts per item), queueing
// wxEVT_THREAD events with a Status payload to sink: ID_DOWNLOAD_STATUS
// (Started, Resumed, Progress, Paused, FileDone, Error), ID_DOWNLOAD_END
// (Ended, after a stop or an unrecoverable failure) and ID_DOWNLOAD_COMPLETE.
//
// A ranged reply is accepted only as what was asked: 206 whose Content-Range
// starts at doneBytes within the file's size, or 200 exactly as long as the
// file (which restarts the file from byte 0), and never with a content
// encoding; nothing else touches the stored bytes, and no reply grows the file
// past totalBytes. Replies with status 400 or more never reach the file. (A
// totalBytes of INT64_MAX or more is an unknown size: a 206 is then checked by
// its start only, and a 200 only taken for a file with no bytes yet.) Received bytes are
// gathered and written in large chunks; doneBytes counts only bytes that
// reached the file, and the buffer is flushed before every notice, before the
// worker parks and when an attempt ends.
//
// Construction (GUI thread) raises std::runtime_error when libcurl's multi
// handle cannot be made. items, sink, owner and guard must outlive the worker;
// the worker reads the items while it runs and the owner reads them only after
// the worker has ended or while it is paused. probeUrl is fetched when the
// transfer stalls for a second or an attempt fails.
class DownloadThread : public Thread {
  public:
    DownloadThread(std::vector<std::shared_ptr<DownloadItem>>* items, wxEvtHandler* sink,
                   DownloadThread** owner, wxCriticalSection* guard,
                   wxString probeUrl = kiln::settings::kGameConfigUrl);
    ~DownloadThread() override;

    bool AfterPause() override;
    bool AfterResume() override;
    bool BeforeStop() override;

  protected:
    ExitCode Entry() override;
    void BeforePark() override;

  private:
    struct MultiDeleter {
        void operator()(CURLM* multi) const { CURLer::CleanupMulti(multi); }
    };
    enum class Reply { Unchecked, Accepted, Rejected };

    // One attempt at the current item: true when it is complete.
    bool Attempt(DownloadItem& item);
    void RunTransfer(CURL* easy);
    void Detach(DownloadItem& item);
    static size_t OnData(char* data, size_t size, size_t count, void* context);
    size_t Receive(const char* data, size_t n);
    bool CheckReply(DownloadItem& item);
    // Writes the gathered bytes; false when the file took fewer.
    bool Flush();
    void CloseFiles();
    Status MakeStatus(int32_t kind) const;
    void Send(int id, const Status& status);

    std::unique_ptr<CURLM, MultiDeleter> multi;
    std::shared_ptr<CURLer> curler;
    DownloadItem* currentItem = nullptr;
    DownloadThread** owner;
    wxEvtHandler* sink;
    wxCriticalSection* guard;
    std::vector<std::shared_ptr<DownloadItem>>* items;
    std::shared_ptr<TimeChecker> gate;
    wxString probeUrl;

    Reply reply = Reply::Unchecked;
    uint64_t replyStart = 0;
    bool writeFailed = false;
    std::vector<char> pending;
};
