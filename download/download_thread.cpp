#include "download/download_thread.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

#include <curl/curl.h>

#include "download/connectivity_probe.h"
#include "download/curler.h"
#include "download/range_reply.h"
#include "download/size_sum.h"
#include "download/worker_events.h"
#include "kiln/errors.h"
#include "kiln/log/logger.h"

namespace {

// Received bytes are written in chunks of this size (or sooner, before a notice).
constexpr size_t kWriteChunk = 1 << 20;
// libcurl's receive buffer: fewer, larger callbacks than its 16 KiB default.
constexpr long kReceiveBuffer = 256 * 1024;

// The reply's Content-Length, -1 without one.
curl_off_t ReplyLength(CURL* easy) {
    curl_off_t length = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    return length;
}

// A transfer that ended so was cut off on the way (no server refused it):
// waited for like a lost network, not counted as a failed attempt.
bool IsNetworkFailure(CURLcode result) {
    return result == CURLE_COULDNT_RESOLVE_HOST || result == CURLE_COULDNT_CONNECT ||
           result == CURLE_OPERATION_TIMEDOUT || result == CURLE_SEND_ERROR ||
           result == CURLE_RECV_ERROR;
}

}  // namespace

struct DownloadThread::Connection {
    CURLer curler;
    MultiHandle multi{curler.InitMulti()};
    // The current file's transfer. It outlives its attempt, as its speed is
    // still read; released first, when the next file begins or the worker goes.
    EasyHandle transfer;
};

// The item list is kept as a plain pointer, so it must outlive the worker and keep its shape while
// the worker loops over it.
DownloadThread::DownloadThread(std::vector<std::shared_ptr<DownloadItem>>* items,
                               wxEvtHandler* sink, DownloadThread** owner, wxCriticalSection* guard,
                               wxString probeUrl, std::function<void()> onCheckpoint)
    : Thread(sink, owner, guard),
      connection(std::make_unique<Connection>()),
      items(items),
      gate(std::make_shared<TimeChecker>(200)),
      probeUrl(std::move(probeUrl)),
      onCheckpoint(std::move(onCheckpoint)) {
    if (items != nullptr && !items->empty()) {
        // Notices sent while sizing, before the loop in Entry picks a file, already describe the
        // first one. currentItem stays null only for a missing or empty list.
        currentItem = items->front().get();
    }
    pending.reserve(kWriteChunk);
}

// Defaulted here, where Connection is complete, because deleting one needs its full definition.
DownloadThread::~DownloadThread() = default;

void DownloadThread::Wake() {
    CURLer::Wake(connection->multi);
}

bool DownloadThread::Probe() {
    // A probe may take long (three fetches, each allowed to connect for 15 s):
    // the window learns meanwhile that the bytes have stopped.
    return ProbeConnectivity(probeUrl, [this] {
        NoteQuiet();
        return Interrupted();
    });
}

void DownloadThread::NoteQuiet() {
    if (!waiting && fileStarted && std::chrono::steady_clock::now() - lastByte >= kWaitingAfter) {
        waiting = true;
        Send(ID_DOWNLOAD_STATUS, MakeStatus(StatusKind::WaitingForNetwork));
    }
}

void DownloadThread::NoteBytes(std::chrono::steady_clock::time_point when) {
    lastByte = when;
    lostSince.reset();
    if (waiting) {
        // At once, not through the gate: the window leaves its waiting text.
        waiting = false;
        Send(ID_DOWNLOAD_STATUS, MakeStatus(StatusKind::Progress));
    }
}

void DownloadThread::WaitForNetwork() {
    using Clock = std::chrono::steady_clock;
    if (!lostSince) {
        Logger::WarnLog("Waiting for the network : " + currentItem->url());
        lostSince = Clock::now();
        backoff = kFirstBackoff;
    }
    for (;;) {
        // In short steps, so that the waiting notice goes out in time.
        for (auto slept = std::chrono::milliseconds(0); slept < backoff;
             slept += std::chrono::milliseconds(250)) {
            NoteQuiet();
            if (Rest(std::min<std::chrono::milliseconds>(backoff - slept,
                                                         std::chrono::milliseconds(250)))) {
                StopIfAsked();
            }
        }
        if (Clock::now() - *lostSince >= networkPatience) {
            Logger::ErrorLog("The network was lost for good : " + currentItem->url());
            throw NetworkLost();
        }
        // The next wait is longer, until a byte comes (NoteBytes).
        const bool answered = Probe();
        backoff = std::min(backoff * 2, kLastBackoff);
        if (answered) {
            return;
        }
    }
}

void DownloadThread::SizeItems() {
    if (items == nullptr) {
        return;
    }
    bool asked = false;
    for (const auto& shared : *items) {
        DownloadItem& item = *shared;
        if (item.KnownTotal()) {
            continue;
        }
        asked = true;
        item.SetTotalBytes(QuerySize(item));
    }
    if (asked) {
        // The owner decides from the totals (free space) whether to go on.
        if (Hold(ID_DOWNLOAD_SIZED, MakeStatus(StatusKind::None))) {
            throw stop_error();
        }
    }
}

double DownloadThread::QueryLength(const wxString& url) {
    for (;;) {
        const double size =
            connection->curler.QueryContentLength(url, [this] { return Interrupted(); });
        if (!Interrupted()) {
            return size;
        }
        // Asked while sizing: park or stop now, then ask again.
        StopIfAsked();
    }
}

uint64_t DownloadThread::QuerySize(const DownloadItem& item) {
    for (int query = 0; query < kSizeQueries; ++query) {
        if (query > 0) {
            // A busy server (503) or a lost packet is given a moment; a pause
            // or a stop cuts it short.
            CURLer::PollForActivity(connection->multi, kSizeRetryMilliseconds);
            StopIfAsked();
        }
        const double size = QueryLength(item.url());
        // Beyond what libcurl's lengths hold is no size either.
        if (size >= 1 && size < double(std::numeric_limits<int64_t>::max())) {
            return static_cast<uint64_t>(size);
        }
        if (size < 0) {
            break;  // the server answered without a length: asking again tells no more
        }
    }
    // The worker skips an item whose total it has reached, so neither a
    // failed query (0) nor an unknown length may become the total: without a
    // configured size the file is fetched up to its real end.
    const uint64_t configured = item.configuredBytes();
    Logger::WarnLog("No size from the server for " + item.url() + ", " +
                    (configured > 0 ? "the configured " + Decimal(configured) + " bytes are used"
                                    : wxString("fetched to its end")));
    return configured > 0 ? configured : kUnknownBytes;
}

void DownloadThread::Checkpoint() {
    // Nothing is recorded for a download the owner never let begin.
    if (onCheckpoint && begun) {
        onCheckpoint();
    }
}

wxThread::ExitCode DownloadThread::Entry() {
    try {
        try {
            SizeItems();
            begun = true;
            Checkpoint();
            if (items != nullptr) {
                for (const auto& shared : *items) {
                    DownloadItem& item = *shared;
                    item.OpenFile();
                    currentItem = &item;
                    connection->transfer.reset();
                    StopIfAsked();
                    // A file kept whole from an earlier run is checked too.
                    if (item.doneBytes() >= item.totalBytes()) {
                        if (HoldsExpectedBytes(item)) {
                            continue;
                        }
                        if (!item.Discard()) {
                            throw unexpected_error();
                        }
                    }
                    // What an earlier run stored is digested once, before more comes.
                    item.DigestStoredPrefix([this] { StopIfAsked(); });
                    Send(ID_DOWNLOAD_STATUS,
                         MakeStatus(item.doneBytes() == 0 ? StatusKind::Started
                                                          : StatusKind::Resumed));
                    fileStarted = true;
                    lastByte = std::chrono::steady_clock::now();
                    FetchWhole(item);
                    if (!HoldsExpectedBytes(item)) {
                        // Fetched once more from the start, then refused.
                        Logger::WarnLog(wxS("Damaged download, fetched again : ") + item.url());
                        if (!item.Discard()) {
                            throw unexpected_error();
                        }
                        FetchWhole(item);
                        if (!HoldsExpectedBytes(item)) {
                            Logger::ErrorLog(wxS("Damaged download : ") + item.url());
                            item.Discard();
                            throw DamagedDownload();
                        }
                    }
                    Checkpoint();
                    fileStarted = false;
                    Status done = MakeStatus(StatusKind::FileDone);
                    done.text = item.url();
                    Send(ID_DOWNLOAD_STATUS, done);
                }
            }
            CloseFiles();
            Send(ID_DOWNLOAD_COMPLETE, MakeStatus(StatusKind::None));
        } catch (const std::exception& error) {
            Logger::ErrorLog(wxString::FromUTF8(error.what()));
            throw unexpected_error();
        }
    } catch (const stop_error&) {
        Flush();
        CloseFiles();
        Checkpoint();
        if (currentItem != nullptr) {
            Send(ID_DOWNLOAD_END, MakeStatus(StatusKind::Ended));
        }
    } catch (const unexpected_error&) {
        Fail("E_UNEXPECTED");
    } catch (const NetworkLost&) {
        Fail("E_NETWORKLOST");
    } catch (const DamagedDownload&) {
        Fail("E_DAMAGED_DOWNLOAD");
    }
    return 0;
}

void DownloadThread::FetchWhole(DownloadItem& item) {
    // Three attempts that fail while the network is there; one cut short by
    // a lost network does not count.
    int failed = 0;
    bool complete = false;
    while (!complete) {
        try {
            complete = Attempt(item);
        } catch (const NetworkGone&) {
            Flush();
            WaitForNetwork();
            continue;
        }
        if (!complete && ++failed == 3) {
            throw unexpected_error();
        }
    }
}

bool DownloadThread::HoldsExpectedBytes(DownloadItem& item) {
    Flush();
    return item.HoldsExpectedBytes([this] { StopIfAsked(); });
}

void DownloadThread::StopIfAsked() {
    if (TestDestroy()) {
        throw stop_error();
    }
}

void DownloadThread::Fail(const wxString& key) {
    Flush();
    Checkpoint();
    Status failure = MakeStatus(StatusKind::Error);
    failure.failureKey = key;
    // Not through the progress gate: a failure within 200 ms of the last
    // progress notice would otherwise reach the window only as Ended, and
    // the window would go on showing a download that is over.
    Send(ID_DOWNLOAD_STATUS, failure);
    CloseFiles();
    if (currentItem != nullptr) {
        Send(ID_DOWNLOAD_END, MakeStatus(StatusKind::Ended));
    }
}

std::optional<bool> DownloadThread::SegmentedAttempt(DownloadItem& item) {
    using Clock = std::chrono::steady_clock;
    std::vector<wxString> sources{item.url()};
    sources.insert(sources.end(), item.mirrors().begin(), item.mirrors().end());
    // However the attempt ends, its bytes are written and its handles go.
    struct Ending {
        std::unique_ptr<SegmentedTransfer>& transfer;
        ~Ending() {
            if (transfer) {
                transfer->Flush();
                transfer.reset();
            }
        }
    } ending{segmented};
    SegmentedTransfer::State state = SegmentedTransfer::State::Failed;
    try {
        segmented = std::make_unique<SegmentedTransfer>(
            connection->curler, connection->multi, std::move(sources), item.file().fd(),
            item.totalBytes(), item.StoredRanges(), segmentSettings, item.prefixDigest());
        quietSince = Clock::now();
        for (;;) {
            StopIfAsked();
            if (checkpointGate.IsDue() && segmented->Flush()) {
                Checkpoint();
            }
            state = segmented->Step(200);
            if (state != SegmentedTransfer::State::Running) {
                break;
            }
            if (segmented->LastByte() > lastByte) {
                NoteBytes(segmented->LastByte());
            }
            // Nothing to tell while the window says the worker waits.
            if (!waiting && gate->IsDue() && segmented->Flush()) {
                Send(ID_DOWNLOAD_STATUS, MakeStatus(StatusKind::Progress));
            }
            NoteQuiet();
            const auto now = Clock::now();
            if (now - segmented->LastByte() >= std::chrono::seconds(1) &&
                now - quietSince >= std::chrono::seconds(1)) {
                if (!Probe()) {
                    throw NetworkGone();
                }
                quietSince = Clock::now();
            }
        }
    } catch (const std::runtime_error& error) {
        Logger::ErrorLog(wxString::FromUTF8(error.what()));
        state = SegmentedTransfer::State::Failed;
    }
    if (state == SegmentedTransfer::State::Unranged) {
        Logger::WarnLog("Fetched over one connection : " + item.url());
        unranged.insert(&item);
        return std::nullopt;
    }
    if (state == SegmentedTransfer::State::Complete && segmented->Flush()) {
        return true;
    }
    // No server refused: connections that failed or timed out are the network's.
    if ((state == SegmentedTransfer::State::Failed && !segmented->WriteFailed() &&
         !segmented->Refused()) ||
        !Probe()) {
        throw NetworkGone();
    }
    return false;
}

bool DownloadThread::Attempt(DownloadItem& item) {
    // Segments past the prefix are kept only by fetching the holes between them.
    const bool holes = item.storedBytes() > item.doneBytes();
    if (item.KnownTotal() && unranged.count(&item) == 0 &&
        (holes ||
         item.totalBytes() - std::min(item.totalBytes(), item.storedBytes()) >= kSegmentedFrom)) {
        if (const std::optional<bool> complete = SegmentedAttempt(item)) {
            return *complete;
        }
    }
    // One connection streams from the prefix to the end, through any stored
    // segment: those are written again, and the prefix only grows as the
    // stream goes (a segment joining it would move where the next bytes land).
    item.SetDoneBytes(item.doneBytes());
    bool complete = false;
    CURLcode result = CURLE_OK;
    try {
        connection->transfer = connection->curler.CreateRangeTransfer(
            item.url(), this, &DownloadThread::OnData, static_cast<int64_t>(item.doneBytes()),
            // An unknown size is asked up to the largest end there is.
            static_cast<int64_t>(item.KnownTotal().value_or(std::numeric_limits<int64_t>::max())));
        CURL* easy = connection->transfer.get();
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBuffer);
        if (segmentSettings.bytesPerSecond != 0) {
            // One long transfer: libcurl's own limit holds it.
            curl_easy_setopt(easy, CURLOPT_MAX_RECV_SPEED_LARGE,
                             static_cast<curl_off_t>(segmentSettings.bytesPerSecond));
        }
        reply = Reply::Unchecked;
        untoldWhole = false;
        replyStart = item.doneBytes();
        writeFailed = false;
        pending.clear();
        try {
            RunTransfer();
        } catch (...) {
            Detach();
            throw;
        }
        // Removing the handle drops its completion message: read it first.
        const long status = CURLer::GetResponseCode(connection->transfer);
        bool succeeded = false;
        if (!CURLer::IsFailureStatus(status)) {
            int left = 0;
            const CURLMsg* message = CURLer::ReadInfo(connection->multi, left);
            result = message != nullptr && message->msg == CURLMSG_DONE ? message->data.result
                                                                        : CURLE_OK;
            succeeded = message != nullptr && message->msg == CURLMSG_DONE &&
                        message->data.result == CURLE_OK;
        }
        Detach();
        complete = Flush() && (succeeded ? EndedWhole(item) : status == 416 && AskedAtTheEnd(item));
        if (!complete && untoldWhole && item.KnownTotal()) {
            // A whole reply without a length that did not make the file is
            // not the file (an error page, a cut stream): the next attempt
            // starts afresh rather than continue after it.
            item.Discard();
        }
    } catch (const std::runtime_error& error) {
        Flush();
        Logger::ErrorLog(wxString::FromUTF8(error.what()));
        return false;
    }
    if (!complete && (IsNetworkFailure(result) || !Probe())) {
        throw NetworkGone();
    }
    return complete;
}

bool DownloadThread::EndedWhole(DownloadItem& item) {
    if (item.KnownTotal()) {
        if (item.doneBytes() < item.totalBytes()) {
            Logger::ErrorLog("Transfer ended short : " + item.url() + ", " +
                             Decimal(item.doneBytes()) + " of " + Decimal(item.totalBytes()));
            return false;
        }
        return true;
    }
    // Nobody told the size: the reply is the whole file when it marked its
    // own end (a length or chunks, which libcurl checks). One that just
    // closed its connection may have been cut; the next request, from here,
    // tells (a 416 at the end).
    CURL* easy = connection->transfer.get();
    const char* coding = ReplyHeader(easy, "Transfer-Encoding");
    if (ReplyLength(easy) < 0 &&
        (coding == nullptr || !wxString(coding).Lower().Contains("chunked"))) {
        Logger::ErrorLog("Transfer ended without its length : " + item.url() + ", " +
                         Decimal(item.doneBytes()) + " bytes");
        return false;
    }
    item.SetTotalBytes(item.doneBytes());
    return true;
}

bool DownloadThread::AskedAtTheEnd(DownloadItem& item) {
    // Only a file whose size nobody told is asked past its end: the server's
    // "bytes */size" then tells whether the stored bytes are all of it.
    const std::optional<uint64_t> size =
        UnsatisfiedRangeSize(ReplyHeader(connection->transfer.get(), "Content-Range"));
    if (item.KnownTotal() || !size || *size != item.doneBytes()) {
        return false;
    }
    item.SetTotalBytes(*size);
    return true;
}

void DownloadThread::RunTransfer() {
    using Clock = std::chrono::steady_clock;
    CURLer::AddTransfer(connection->multi, connection->transfer);
    int running = 0;
    CURLer::Perform(connection->multi, running);
    quietSince = Clock::now();
    while (running != 0) {
        StopIfAsked();
        if (checkpointGate.IsDue() && Flush()) {
            Checkpoint();
        }
        const int activity = CURLer::PollForActivity(connection->multi, 1000);
        if (activity == -1) {
            const int code = errno;
            throw std::runtime_error("SelectCURLM Error (" + std::to_string(activity) +
                                     "), System Code : " + std::to_string(code));
        }
        if (activity > 0) {
            quietSince = Clock::now();
        } else if (Clock::now() - quietSince >= std::chrono::seconds(1)) {
            if (!Probe()) {
                throw NetworkGone();
            }
            quietSince = Clock::now();
        }
        NoteQuiet();
        CURLer::Perform(connection->multi, running);
    }
}

void DownloadThread::Detach() {
    // The handle stays (its speed is still read); only the multi handle lets
    // go of it, so that nothing is attached when the multi goes.
    if (connection->transfer) {
        curl_multi_remove_handle(connection->multi.get(), connection->transfer.get());
    }
}

// Static because libcurl takes a plain function pointer; context is the this that Attempt passed
// to CreateRangeTransfer.
size_t DownloadThread::OnData(char* data, size_t size, size_t count, void* context) {
    return static_cast<DownloadThread*>(context)->Receive(data, size * count);
}

size_t DownloadThread::Receive(const char* data, size_t n) {
    if (currentItem == nullptr) {
        return 0;
    }
    if (reply == Reply::Unchecked) {
        reply = CheckReply(*currentItem) ? Reply::Accepted : Reply::Rejected;
    }
    if (reply == Reply::Rejected || writeFailed) {
        return 0;
    }
    NoteBytes(std::chrono::steady_clock::now());
    // The reply never grows the file past the size it was asked for.
    if (currentItem->doneBytes() + pending.size() + n > currentItem->totalBytes()) {
        Logger::ErrorLog("Reply longer than the file : " + currentItem->url() + ", " +
                         Decimal(currentItem->totalBytes()) + " bytes");
        reply = Reply::Rejected;
        return 0;
    }
    pending.insert(pending.end(), data, data + n);
    if (pending.size() >= kWriteChunk && !Flush()) {
        return 0;
    }
    if (gate->IsDue()) {
        if (!Flush()) {
            return 0;
        }
        Send(ID_DOWNLOAD_STATUS, MakeStatus(StatusKind::Progress));
    }
    return n;
}

bool DownloadThread::CheckReply(DownloadItem& item) {
    CURL* easy = connection->transfer.get();
    const long status = CURLer::GetResponseCode(connection->transfer);
    if (CURLer::IsFailureStatus(status)) {
        return false;
    }
    // Nothing asks for an encoding, so an encoded body is not the file's bytes.
    if (HasContentEncoding(easy)) {
        Logger::ErrorLog("Unrequested content encoding in reply of " + item.url() + " : " +
                         wxString::FromUTF8(ReplyHeader(easy, "Content-Encoding")));
        return false;
    }
    const uint64_t total = item.totalBytes();
    const bool sized = item.KnownTotal().has_value();
    if (status == 206) {
        const std::optional<ContentRange> range =
            ParseContentRange(ReplyHeader(easy, "Content-Range"));
        if (range && range->first == replyStart &&
            (!sized || (range->last < total && (!range->size || *range->size == total)))) {
            return true;
        }
        Logger::ErrorLog("Unexpected range in reply of " + item.url() + ", asked from " +
                         Decimal(replyStart));
        return false;
    }
    if (status == 200) {
        // The whole file instead of the range: taken only when it is as long
        // as the file, so that an error or portal page never replaces the
        // stored bytes; one that does not tell its length only for a file
        // with no bytes yet.
        const curl_off_t length = ReplyLength(easy);
        const bool whole =
            sized && length >= 0 ? static_cast<uint64_t>(length) == total : replyStart == 0;
        untoldWhole = whole && length < 0;
        if (!whole) {
            Logger::ErrorLog(
                "Unexpected whole reply of " + item.url() + ", length " +
                (length < 0 ? wxString("unknown") : Decimal(static_cast<uint64_t>(length))) +
                " for a file of " + (sized ? Decimal(total) : wxString("unknown")) +
                " bytes with " + Decimal(replyStart) + " stored");
            return false;
        }
        if (replyStart == 0) {
            return true;
        }
        if (!item.Discard()) {
            Logger::ErrorLog("Fail to restart file : " + item.path());
            return false;
        }
        replyStart = 0;
        return true;
    }
    Logger::ErrorLog(wxString::Format("Unexpected http status code for range [%ld]", status));
    return false;
}

bool DownloadThread::Flush() {
    if (segmented && !segmented->Flush()) {
        return false;
    }
    if (pending.empty() || currentItem == nullptr) {
        pending.clear();
        return !writeFailed;
    }
    const size_t written = currentItem->Write(pending.data(), pending.size());
    if (written < pending.size()) {
        writeFailed = true;
    }
    pending.clear();
    return !writeFailed;
}

void DownloadThread::CloseFiles() {
    if (items == nullptr) {
        return;
    }
    for (const auto& item : *items) {
        item->CloseFile();
    }
}

Status DownloadThread::MakeStatus(StatusKind kind) const {
    Status status;
    bool known = true;
    if (items != nullptr) {
        for (const auto& item : *items) {
            if (const std::optional<uint64_t> total = item->KnownTotal()) {
                status.totalBytes = SaturatingAdd(status.totalBytes, *total);
            } else {
                known = false;
            }
            status.doneBytes = SaturatingAdd(status.doneBytes, item->storedBytes());
        }
    }
    if (!known) {
        status.totalBytes = kUnknownBytes;
    }
    if (currentItem != nullptr) {
        status.speed =
            segmented ? segmented->Speed() : CURLer::GetDownloadSpeed(connection->transfer);
        status.fileTotalBytes = currentItem->KnownTotal().value_or(kUnknownBytes);
        status.fileDoneBytes = currentItem->storedBytes();
        status.url = currentItem->url();
        status.group = currentItem->group();
    }
    if (kind == StatusKind::WaitingForNetwork) {
        // No rate while nothing arrives (nor a time left computed from one).
        status.speed = 0;
    }
    status.kind = kind;
    return status;
}

// The hooks below run on the worker, at its pause point.

bool DownloadThread::AfterPause() {
    Flush();
    Checkpoint();
    // Only a file that has started has a session to pause.
    if (currentItem != nullptr && fileStarted) {
        CURLer::PauseTransfer(connection->transfer);
        if (segmented) {
            segmented->Pause();
        }
        Send(ID_DOWNLOAD_STATUS, MakeStatus(StatusKind::Paused));
    }
    return true;
}

bool DownloadThread::AfterResume() {
    // A pause is no silence of the network.
    quietSince = std::chrono::steady_clock::now();
    lastByte = quietSince;
    waiting = false;
    if (currentItem != nullptr && fileStarted) {
        Send(ID_DOWNLOAD_STATUS, MakeStatus(StatusKind::Resumed));
        CURLer::ResumeTransfer(connection->transfer);
        if (segmented) {
            segmented->Resume();
        }
    }
    return true;
}

bool DownloadThread::BeforeStop() {
    if (currentItem != nullptr) {
        CURLer::PauseTransfer(connection->transfer);
    }
    if (segmented) {
        segmented->Pause();
    }
    return true;
}
