// The worker that downloads the game's files one after another.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <wx/event.h>
#include <wx/string.h>

#include "download/download_item.h"
#include "download/segmented_transfer.h"
#include "download/status.h"
#include "download/thread.h"
#include "download/time_checker.h"

// First asks the server for the size of every item whose total is not known
// (kUnknownBytes; a header-only request each, asked again when it fails;
// without a size from the server the item's configured size is used, and
// without one it stays kUnknownBytes, fetched up to the file's end), queues
// ID_DOWNLOAD_SIZED with the totals and waits until the owner lets it go on (Threader::Resume) or
// stops it. Then, for each item that lacks bytes, asks for the range
// from doneBytes to totalBytes and appends the reply (up to three attempts per
// item), queueing wxEVT_THREAD events with a Status payload to sink:
// ID_DOWNLOAD_STATUS (Started, Resumed, Progress, Paused, FileDone, Error),
// ID_DOWNLOAD_END (Ended, after a stop or an unrecoverable failure) and
// ID_DOWNLOAD_COMPLETE.
//
// A ranged reply is accepted only as what was asked: 206 whose Content-Range
// starts at doneBytes within the file's size, or 200 exactly as long as the
// file (which restarts the file from byte 0; one without a length only for a
// file with no bytes yet, emptied again when it does not make the whole
// file), and never with a content encoding; nothing else touches the stored
// bytes, and no reply grows the file past totalBytes. Replies with status 400
// or more never reach the file. (An unknown size, kUnknownBytes: a 206 is then checked by its start
// only, and a reply that libcurl ends cleanly is the whole file when it gave its length or came in
// chunks; a 416 whose "bytes */size" is doneBytes says the file is complete.) Received bytes are
// gathered and written in large chunks; doneBytes counts only bytes that reached the file, and the
// buffer is flushed before every notice, before the worker parks and when an attempt ends.
//
// Construction (GUI thread) raises std::runtime_error when libcurl's multi
// handle cannot be made. items, sink, owner and guard must outlive the worker;
// the worker reads the items while it runs and the owner reads them only after
// the worker has ended.
//
// A file of known size that lacks at least kSegmentedFrom bytes, or has
// stored segments past its prefix, is fetched over several connections from
// its url and its mirrors (SegmentedTransfer);
// doneBytes is then its prefix, and the other stored bytes are in its stored
// ranges. When no source answers segments as asked, the file goes on over
// one connection from its prefix, with the checks above.
//
// probeUrl is fetched when the transfer stalls for a second or an attempt
// fails; a pause or a stop abandons that check at once. A failed check, or an
// attempt cut off on the way (no connection, a time-out, segments failing
// without a server refusing them), is a lost network: WaitingForNetwork goes
// out once no byte has come for kWaitingAfter, the check is tried again after
// growing waits, and the attempt is not counted; after kNetworkPatience
// without a byte the download fails with "E_NETWORKLOST". Only attempts that
// a server answered wrongly count toward the three.
// onCheckpoint, when set, runs on the worker once sized, after each file is
// complete and every few seconds while one downloads (the items are
// consistent then: every counted byte is in its file).
class DownloadThread : public Thread {
  public:
    static constexpr uint64_t kSegmentedFrom = 4 << 20;
    // Without a byte this long, WaitingForNetwork goes to the window.
    static constexpr std::chrono::seconds kWaitingAfter{5};
    // While the network is lost the probe is tried again after these waits,
    // doubling from the first to the last, for networkPatience in all.
    static constexpr std::chrono::milliseconds kFirstBackoff{1000};
    static constexpr std::chrono::milliseconds kLastBackoff{30000};
    static constexpr std::chrono::minutes kNetworkPatience{10};

    DownloadThread(std::vector<std::shared_ptr<DownloadItem>>* items, wxEvtHandler* sink,
                   DownloadThread** owner, wxCriticalSection* guard, wxString probeUrl,
                   std::function<void()> onCheckpoint = {});
    ~DownloadThread() override;

    // Before Run: connections per server and the bandwidth limit.
    void SetSegmentSettings(SegmentSettings settings) { segmentSettings = settings; }
    // Before Run, for tests: how long a lost network is waited for.
    void SetNetworkPatience(std::chrono::milliseconds patience) { networkPatience = patience; }

    bool AfterPause() override;
    bool AfterResume() override;
    bool BeforeStop() override;

  protected:
    ExitCode Entry() override;
    void Wake() override;

  private:
    static constexpr int kSizeQueries = 3;
    static constexpr int kSizeRetryMilliseconds = 1000;

    // The libcurl handles: the multi handle and the current file's transfer.
    struct Connection;
    enum class Reply { Unchecked, Accepted, Rejected };

    // The probe failed inside an attempt, and the probe failed for good.
    struct NetworkGone {};
    struct NetworkLost {};
    // A file that did not match its SHA-256 twice.
    struct DamagedDownload {};

    void SizeItems();
    // The size for item: the server's, asked up to kSizeQueries times, else
    // the configured one, else kUnknownBytes.
    uint64_t QuerySize(const DownloadItem& item);
    // One header-only query, asked again after a pause the owner asked for.
    double QueryLength(const wxString& url);
    // Sends WaitingForNetwork once no byte has come for kWaitingAfter.
    void NoteQuiet();
    // A byte came at when: a waiting window is told that bytes flow again.
    void NoteBytes(std::chrono::steady_clock::time_point when);
    // Probes with growing pauses until the network answers; raises
    // NetworkLost once it has been waited for networkPatience without a byte
    // coming, stop_error on a stop.
    void WaitForNetwork();
    // The failure notice with the language key, then the ended notice.
    void Fail(const wxString& key);
    // The connectivity check; true when it passed or was abandoned.
    bool Probe();
    // One attempt at the current item: true when it is complete.
    bool Attempt(DownloadItem& item);
    // Attempts until the item is complete; unexpected_error after three
    // failures, NetworkLost after networkPatience without a network.
    void FetchWhole(DownloadItem& item);
    // The item's bytes, written out, against its expected SHA-256.
    bool HoldsExpectedBytes(DownloadItem& item);
    // Throws stop_error when the owner asked the worker to stop.
    void StopIfAsked();
    // The attempt over several connections; nothing when the file is left
    // for one connection.
    std::optional<bool> SegmentedAttempt(DownloadItem& item);
    // Drives the current transfer until it ends.
    void RunTransfer();
    void Detach();
    static size_t OnData(char* data, size_t size, size_t count, void* context);
    size_t Receive(const char* data, size_t n);
    bool CheckReply(DownloadItem& item);
    // After a reply libcurl ended cleanly: true when the file is complete.
    bool EndedWhole(DownloadItem& item);
    // After a 416: true when the range began at the file's end.
    bool AskedAtTheEnd(DownloadItem& item);
    // Writes the gathered bytes; false when the file took fewer.
    bool Flush();
    void CloseFiles();
    Status MakeStatus(StatusKind kind) const;
    void Checkpoint();

    std::unique_ptr<Connection> connection;
    SegmentSettings segmentSettings;
    // The current file's transfer over several connections, while it runs.
    std::unique_ptr<SegmentedTransfer> segmented;
    // Files whose sources do not answer segments as asked.
    std::set<const DownloadItem*> unranged;
    DownloadItem* currentItem = nullptr;
    std::vector<std::shared_ptr<DownloadItem>>* items;
    std::shared_ptr<TimeChecker> gate;
    wxString probeUrl;
    std::function<void()> onCheckpoint;
    TimeChecker checkpointGate{3000};
    bool begun = false;
    bool fileStarted = false;
    // Since when the transfer has not moved; a second of quiet calls the check.
    std::chrono::steady_clock::time_point quietSince;
    std::chrono::steady_clock::time_point lastByte;
    bool waiting = false;
    // Since when the network is waited for, and the next pause before a probe.
    std::optional<std::chrono::steady_clock::time_point> lostSince;
    std::chrono::milliseconds backoff = kFirstBackoff;
    std::chrono::milliseconds networkPatience = kNetworkPatience;

    Reply reply = Reply::Unchecked;
    uint64_t replyStart = 0;
    // The reply is the whole file (200) without a length.
    bool untoldWhole = false;
    bool writeFailed = false;
    std::vector<char> pending;
};
