#include "download/segmented_transfer.h"

#include <sys/types.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "download/file_descriptor.h"
#include "download/range_reply.h"
#include "kiln/log/logger.h"

namespace {

using Clock = std::chrono::steady_clock;

// Connections at the start, and added at each step of growth.
constexpr int kFirstConnections = 8;
constexpr int kGrowthStep = 4;
// Growth is judged over this long, and goes on while the rate rose by a twentieth.
constexpr std::chrono::milliseconds kGrowthPeriod{500};
constexpr double kGrowthGain = 1.05;
// Segment sizes: the free bytes shared among twice the connections there may be.
constexpr uint64_t kMinPiece = 1 << 20;
constexpr uint64_t kMaxPiece = 32 << 20;
// A segment left with less than this is not halved for an idle connection.
constexpr uint64_t kMinSteal = 2 << 20;
// A source silent this long while another delivers is dropped for the file.
constexpr std::chrono::seconds kLaggardSilence{5};
// So is one whose segments, each measured this long, bring less than a
// kLaggardShare of the pace of another source's (a recent finished segment
// or its own measured ones): a mirror that trickles would otherwise hold its
// segments, and the end of the file, for minutes.
constexpr std::chrono::seconds kPaceJudged{5};
constexpr uint64_t kLaggardShare = 8;
// A finished segment's pace stands for its source this long.
constexpr std::chrono::seconds kPaceKept{10};
// A pause of the whole transfer this long restarts every measure: it says
// nothing of one source.
constexpr std::chrono::seconds kPaceRestart{1};
// Failed segments in a row, with no byte between them, that drop a source.
constexpr int kFailuresToDrop = 3;
// The shortest time between two rounds of libcurl.
constexpr std::chrono::milliseconds kRound{5};
// Rounds are paced while the transfer is slower than this.
constexpr uint64_t kPacedBelow = 256 << 20;
// libcurl's receive buffer: fewer, larger callbacks than its 16 KiB default.
constexpr long kReceiveBuffer = 256 * 1024;

std::string RangeText(uint64_t first, uint64_t end) {
    return std::to_string(first) + "-" + std::to_string(end - 1);
}

}  // namespace

struct SegmentedTransfer::Source {
    wxString url;
    int busy = 0;
    int failures = 0;
    bool dropped = false;
    // Answered a range with something else: asked no more, but may serve the
    // whole file over one connection.
    bool unranged = false;
    Clock::time_point lastByte = Clock::now();
    // Bytes per second of its last finished segment, and when it finished.
    uint64_t pace = 0;
    Clock::time_point paceAt;
};

struct SegmentedTransfer::Segment {
    SegmentedTransfer* owner = nullptr;
    size_t source = 0;
    EasyHandle easy;
    bool busy = false;
    // The range asked for; end may be moved down when the segment is halved.
    uint64_t first = 0;
    uint64_t end = 0;
    // Bytes received so far end here; buffer holds those not yet written,
    // which start at flushed.
    uint64_t received = 0;
    uint64_t flushed = 0;
    std::vector<char> buffer;
    enum class Reply { Unchecked, Accepted, Rejected } reply = Reply::Unchecked;
    // The segment reached an end that was moved down: not a failure.
    bool cut = false;
    // Held by libcurl for the bandwidth limit, until Refill lets it go.
    bool throttled = false;
    // Its pace is measured from byte measuredFrom at measuredSince.
    uint64_t measuredFrom = 0;
    Clock::time_point measuredSince;

    void RestartMeasure(Clock::time_point now) {
        measuredFrom = received;
        measuredSince = now;
    }
    // Bytes per second since the measure began, once it has run for at least
    // shortest.
    std::optional<uint64_t> Pace(Clock::time_point now, Clock::duration shortest) const {
        const double seconds = std::chrono::duration<double>(now - measuredSince).count();
        if (now - measuredSince < shortest || seconds <= 0) {
            return std::nullopt;
        }
        return static_cast<uint64_t>(double(received - measuredFrom) / seconds);
    }
};

SegmentedTransfer::SegmentedTransfer(CURLer& curler, const MultiHandle& multi,
                                     std::vector<wxString> urls, int fd, uint64_t total,
                                     ByteRanges& present, SegmentSettings settings,
                                     PrefixDigest* digest)
    : curler(curler),
      multi(multi),
      fd(fd),
      total(total),
      present(present),
      settings(settings),
      digest(digest) {
    this->settings.perServer =
        std::clamp(this->settings.perServer, 1, SegmentSettings::kMaxPerServer);
    for (wxString& url : urls) {
        Source source;
        source.url = std::move(url);
        sources.push_back(std::move(source));
    }
    target = std::min<int>(kFirstConnections, this->settings.perServer * int(sources.size()));
    // Each segment on a connection of its own, HTTP/2 included: separate
    // connections are what carries a lossy, distant link, where one
    // multiplexed connection would stall on every lost packet.
    curl_multi_setopt(multi.get(), CURLMOPT_PIPELINING, long(CURLPIPE_NOTHING));
    present.CutAt(total);
    current = present.Count() >= total ? State::Complete : State::Running;
    if (sources.empty()) {
        current = State::Failed;
    }
}

SegmentedTransfer::~SegmentedTransfer() {
    for (auto& segment : segments) {
        if (segment->busy) {
            curl_multi_remove_handle(multi.get(), segment->easy.get());
        }
    }
    segments.clear();
}

int SegmentedTransfer::Connections() const {
    return static_cast<int>(std::count_if(segments.begin(), segments.end(),
                                          [](const auto& segment) { return segment->busy; }));
}

const wxString& SegmentedTransfer::UnrangedSource() const {
    for (const Source& source : sources) {
        if (source.unranged) {
            return source.url;
        }
    }
    return sources.front().url;
}

void SegmentedTransfer::Pause() {
    paused = true;
    for (auto& segment : segments) {
        if (segment->busy) {
            CURLer::PauseTransfer(segment->easy);
        }
    }
}

void SegmentedTransfer::Resume() {
    paused = false;
    const auto now = Clock::now();
    lastByte = now;
    lastGrowth = now;
    for (Source& source : sources) {
        source.lastByte = now;
    }
    for (auto& segment : segments) {
        segment->RestartMeasure(now);
        if (segment->busy && !segment->throttled) {
            CURLer::ResumeTransfer(segment->easy);
        }
    }
}

SegmentedTransfer::State SegmentedTransfer::Step(int waitMilliseconds) {
    if (current != State::Running) {
        return current;
    }
    Refill();
    Schedule();
    // Held segments go on as the limit allows, checked often enough.
    const int wait = Throttled() ? std::min(waitMilliseconds, 20) : waitMilliseconds;
    // A round of libcurl polls every connection. Over a long or lossy link
    // bytes come a few packets at a time: rounds come at most every kRound,
    // and the sockets hold what arrives meanwhile. Faster than that (a local
    // network), a pause would hold back the senders.
    if (meter.Rate() < kPacedBelow) {
        std::this_thread::sleep_until(lastRound + kRound);
    }
    if (CURLer::PollForActivity(multi, wait) == -1) {
        throw std::runtime_error("Fail to wait for the segments of the transfer");
    }
    lastRound = Clock::now();
    int running = 0;
    CURLer::Perform(multi, running);
    Settle();
    if (current == State::Running && !paused) {
        DropLaggards();
        Grow();
        Schedule();
    }
    return current;
}

size_t SegmentedTransfer::OnData(char* data, size_t size, size_t count, void* context) {
    auto* segment = static_cast<Segment*>(context);
    return segment->owner->Receive(*segment, data, size * count);
}

size_t SegmentedTransfer::Receive(Segment& segment, const char* data, size_t n) {
    if (segment.reply == Segment::Reply::Unchecked) {
        segment.reply = CheckReply(segment) ? Segment::Reply::Accepted : Segment::Reply::Rejected;
    }
    if (segment.reply == Segment::Reply::Rejected || writeFailed) {
        return 0;
    }
    if (settings.bytesPerSecond != 0) {
        // Over the limit: libcurl keeps the block and stops reading, so the
        // server is held back by the connection's own flow control.
        if (tokens <= 0) {
            segment.throttled = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        tokens -= double(n);
    }
    const auto now = Clock::now();
    lastByte = now;
    sources[segment.source].lastByte = now;
    sources[segment.source].failures = 0;
    meter.Add(n, now);
    // Past the end asked for (or moved down): keep what fits, then stop.
    const uint64_t room = segment.end - segment.received;
    const size_t taken = static_cast<size_t>(std::min<uint64_t>(n, room));
    segment.buffer.insert(segment.buffer.end(), data, data + taken);
    segment.received += taken;
    if ((segment.buffer.size() >= kBufferedPerSegment || segment.received == segment.end) &&
        !FlushSegment(segment)) {
        return 0;
    }
    if (taken < n) {
        segment.cut = true;
        return 0;
    }
    return n;
}

bool SegmentedTransfer::CheckReply(Segment& segment) {
    CURL* easy = segment.easy.get();
    Source& source = sources[segment.source];
    const long status = CURLer::GetResponseCode(segment.easy);
    if (CURLer::IsFailureStatus(status)) {
        Logger::ErrorLog(
            wxString::Format("Unexpected http status code for a segment [%ld] : ", status) +
            source.url);
        return false;
    }
    if (HasContentEncoding(easy)) {
        Logger::ErrorLog("Unrequested content encoding in a segment of " + source.url);
        source.unranged = true;
        return false;
    }
    const std::optional<ContentRange> range =
        status == 206 ? ParseContentRange(ReplyHeader(easy, "Content-Range")) : std::nullopt;
    if (!range || range->first != segment.first || range->last >= segment.end || !range->size ||
        *range->size != total) {
        Logger::ErrorLog(wxString::Format("Unexpected reply to a segment [%ld] of ", status) +
                         source.url + ", asked " + Decimal(segment.first) + "-" +
                         Decimal(segment.end - 1) + " of " + Decimal(total));
        source.unranged = true;
        return false;
    }
    // A shorter range than asked is taken; the rest is asked for again.
    segment.end = range->last + 1;
    return true;
}

bool SegmentedTransfer::FlushSegment(Segment& segment) {
    if (segment.buffer.empty()) {
        return !writeFailed;
    }
    off_t offset = static_cast<off_t>(segment.flushed);
    const size_t written = WriteFully(fd, segment.buffer.data(), segment.buffer.size(), &offset);
    present.Add(segment.flushed, segment.flushed + written);
    if (digest != nullptr) {
        digest->Written(fd, segment.flushed, segment.buffer.data(), written, present.PrefixEnd());
    }
    segment.flushed += written;
    if (written < segment.buffer.size()) {
        writeFailed = true;
        current = State::Failed;
    }
    segment.buffer.clear();
    return !writeFailed;
}

bool SegmentedTransfer::Flush() {
    for (auto& segment : segments) {
        FlushSegment(*segment);
    }
    return !writeFailed;
}

void SegmentedTransfer::Settle() {
    int left = 0;
    while (const CURLMsg* message = CURLer::ReadInfo(multi, left)) {
        if (message->msg != CURLMSG_DONE) {
            continue;
        }
        for (auto& segment : segments) {
            if (segment->busy && segment->easy.get() == message->easy_handle) {
                // The message is gone once its handle leaves the multi handle.
                const CURLcode result = message->data.result;
                Finish(*segment, result);
                break;
            }
        }
    }
    if (current == State::Running) {
        current = Judge();
    }
}

void SegmentedTransfer::Finish(Segment& segment, CURLcode result) {
    FlushSegment(segment);
    Stop(segment);
    Source& source = sources[segment.source];
    if (writeFailed) {
        return;
    }
    const auto now = Clock::now();
    if (segment.reply == Segment::Reply::Accepted && (result == CURLE_OK || segment.cut)) {
        if (const std::optional<uint64_t> pace = segment.Pace(now, Clock::duration::zero())) {
            // Smoothed: one lucky segment does not set the bar.
            source.pace = source.pace == 0 ? *pace : (source.pace + *pace) / 2;
            source.paceAt = now;
        }
    }
    if (segment.reply == Segment::Reply::Rejected) {
        refused = true;
        if (!source.unranged) {
            // An error status: the source fails like a lost connection.
            ++source.failures;
        }
    } else if (result != CURLE_OK && !segment.cut) {
        Logger::ErrorLog(wxString("Segment of ") + source.url +
                         " ended : " + curl_easy_strerror(result));
        ++source.failures;
    } else if (segment.reply == Segment::Reply::Unchecked) {
        // A reply without a body, or a status of 400 or more without one.
        refused = true;
        ++source.failures;
    }
    if (source.unranged) {
        DropSource(segment.source, "answers ranges wrongly");
    } else if (source.failures >= kFailuresToDrop) {
        DropSource(segment.source, "fails");
    }
}

void SegmentedTransfer::Stop(Segment& segment) {
    if (!segment.busy) {
        return;
    }
    curl_multi_remove_handle(multi.get(), segment.easy.get());
    segment.busy = false;
    --sources[segment.source].busy;
    segment.buffer.clear();
    // Unwritten bytes are free again (FreeRanges sees only busy segments).
}

void SegmentedTransfer::DropSource(size_t index, const char* why) {
    Source& source = sources[index];
    if (source.dropped) {
        return;
    }
    Logger::WarnLog("Source dropped for this file (" + wxString(why) + ") : " + source.url);
    source.dropped = true;
    for (auto& segment : segments) {
        if (segment->source == index) {
            FlushSegment(*segment);
            Stop(*segment);
        }
    }
    // Closed handles free their connections for the other sources.
    segments.erase(
        std::remove_if(segments.begin(), segments.end(),
                       [index](const auto& segment) { return segment->source == index; }),
        segments.end());
}

void SegmentedTransfer::DropLaggards() {
    const auto now = Clock::now();
    DropSlowSources(now);
    // Only a source silent while another delivers is to blame; all silent at
    // once is the network's matter, for the caller.
    if (now - lastByte >= kLaggardSilence) {
        return;
    }
    for (size_t index = 0; index < sources.size(); ++index) {
        Source& source = sources[index];
        if (!source.dropped && source.busy > 0 && now - source.lastByte >= kLaggardSilence) {
            DropSource(index, "silent while others deliver");
        }
    }
}

void SegmentedTransfer::DropSlowSources(Clock::time_point now) {
    // Under a bandwidth limit, paces say which connections got the limit's
    // bytes first, not how fast a source is.
    if (settings.bytesPerSecond != 0) {
        return;
    }
    if (now - lastByte >= kPaceRestart) {
        for (auto& segment : segments) {
            segment->RestartMeasure(now);
        }
        for (Source& source : sources) {
            source.pace = 0;
        }
        return;
    }
    // Each source's mean pace over its segments, when every one of them has
    // been measured long enough: one connection held up by loss is not a slow
    // source, while its others finish in good time.
    std::vector<uint64_t> sums(sources.size(), 0);
    std::vector<uint64_t> counts(sources.size(), 0);
    std::vector<bool> young(sources.size(), false);
    for (const auto& segment : segments) {
        if (!segment->busy) {
            continue;
        }
        const std::optional<uint64_t> pace = segment->Pace(now, kPaceJudged);
        if (pace && segment->reply == Segment::Reply::Accepted) {
            sums[segment->source] += *pace;
            ++counts[segment->source];
        } else {
            young[segment->source] = true;
        }
    }
    std::vector<std::optional<uint64_t>> paces(sources.size());
    // The best pace known of each source: measured, or finished lately.
    std::vector<uint64_t> known(sources.size(), 0);
    for (size_t index = 0; index < sources.size(); ++index) {
        const Source& source = sources[index];
        if (source.dropped) {
            continue;
        }
        if (counts[index] != 0 && !young[index]) {
            paces[index] = sums[index] / counts[index];
            known[index] = *paces[index];
        }
        if (source.pace != 0 && now - source.paceAt < kPaceKept) {
            known[index] = std::max(known[index], source.pace);
        }
    }
    for (size_t index = 0; index < sources.size(); ++index) {
        if (!paces[index]) {
            continue;
        }
        for (size_t other = 0; other < sources.size(); ++other) {
            if (other != index && *paces[index] * kLaggardShare < known[other]) {
                DropSource(index, "far slower than another");
                break;
            }
        }
    }
}

void SegmentedTransfer::Grow() {
    const auto now = Clock::now();
    if (!growing || now - lastGrowth < kGrowthPeriod) {
        return;
    }
    const uint64_t rate = meter.Rate(now);
    int cap = 0;
    for (const Source& source : sources) {
        cap += source.dropped || source.unranged ? 0 : settings.perServer;
    }
    if (Connections() < target) {
        // The last growth has not been taken up (no work left to share).
        lastGrowth = now;
        return;
    }
    if (rate < rateAtGrowth * kGrowthGain || target >= cap) {
        growing = false;
        return;
    }
    rateAtGrowth = rate;
    lastGrowth = now;
    target = std::min(cap, target + kGrowthStep);
}

std::vector<ByteRanges::Range> SegmentedTransfer::FreeRanges() const {
    ByteRanges taken = present;
    for (const auto& segment : segments) {
        if (segment->busy) {
            taken.Add(segment->flushed, segment->end);
        }
    }
    return taken.Missing(total);
}

uint64_t SegmentedTransfer::PieceSize(uint64_t free) const {
    const uint64_t shares = 2 * static_cast<uint64_t>(settings.perServer) * sources.size();
    return std::clamp<uint64_t>(free / shares, kMinPiece, kMaxPiece);
}

bool SegmentedTransfer::StealFor(Segment& idle) {
    Segment* largest = nullptr;
    for (auto& segment : segments) {
        if (segment->busy && segment->reply == Segment::Reply::Accepted &&
            (largest == nullptr ||
             segment->end - segment->received > largest->end - largest->received)) {
            largest = segment.get();
        }
    }
    if (largest == nullptr || largest->end - largest->received < kMinSteal) {
        return false;
    }
    const uint64_t middle = largest->received + (largest->end - largest->received) / 2;
    idle.first = middle;
    idle.end = largest->end;
    largest->end = middle;
    return true;
}

bool SegmentedTransfer::StartNext(Segment& segment) {
    const std::vector<ByteRanges::Range> free = FreeRanges();
    if (!free.empty()) {
        uint64_t freeBytes = 0;
        for (const auto& range : free) {
            freeBytes += range.end - range.first;
        }
        segment.first = free.front().first;
        segment.end = std::min(free.front().end, segment.first + PieceSize(freeBytes));
    } else if (!StealFor(segment)) {
        return false;
    }
    segment.received = segment.first;
    segment.flushed = segment.first;
    segment.reply = Segment::Reply::Unchecked;
    segment.cut = false;
    segment.throttled = false;
    segment.RestartMeasure(Clock::now());
    segment.buffer.clear();
    segment.buffer.reserve(kBufferedPerSegment);
    const std::string range = RangeText(segment.first, segment.end);
    CURLer::CheckCode(curl_easy_setopt(segment.easy.get(), CURLOPT_RANGE, range.c_str()));
    CURLer::CheckMultiCode(curl_multi_add_handle(multi.get(), segment.easy.get()));
    if (paused) {
        CURLer::PauseTransfer(segment.easy);
    }
    segment.busy = true;
    Source& source = sources[segment.source];
    // A source idle for a while is silent from the moment it is asked again,
    // not since its last byte.
    if (source.busy++ == 0) {
        source.lastByte = Clock::now();
    }
    return true;
}

SegmentedTransfer::Segment* SegmentedTransfer::Open(size_t source) {
    auto segment = std::make_unique<Segment>();
    segment->owner = this;
    segment->source = source;
    segment->easy = curler.CreateRangeTransfer(sources[source].url, segment.get(),
                                               &SegmentedTransfer::OnData, 0, 0);
    CURL* easy = segment->easy.get();
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBuffer);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_2TLS));
    segments.push_back(std::move(segment));
    return segments.back().get();
}

void SegmentedTransfer::Schedule() {
    if (current != State::Running) {
        return;
    }
    // Idle connections first: their handles keep their connections alive.
    for (auto& segment : segments) {
        if (!segment->busy && Connections() < target && !sources[segment->source].dropped) {
            if (!StartNext(*segment)) {
                break;
            }
        }
    }
    while (Connections() < target) {
        // The live source with the fewest connections below its cap.
        std::optional<size_t> pick;
        for (size_t index = 0; index < sources.size(); ++index) {
            const Source& source = sources[index];
            if (!source.dropped && source.busy < settings.perServer &&
                (!pick || source.busy < sources[*pick].busy)) {
                pick = index;
            }
        }
        if (!pick) {
            break;
        }
        // A handle idle on this source is used before a new one is made.
        Segment* segment = nullptr;
        for (auto& candidate : segments) {
            if (!candidate->busy && candidate->source == *pick) {
                segment = candidate.get();
                break;
            }
        }
        if (segment == nullptr) {
            segment = Open(*pick);
        }
        if (!StartNext(*segment)) {
            break;
        }
    }
}

void SegmentedTransfer::Refill() {
    if (settings.bytesPerSecond == 0) {
        return;
    }
    const auto now = Clock::now();
    const double seconds = std::chrono::duration<double>(now - refilled).count();
    refilled = now;
    // A quarter of a second's bytes at most: no burst after a quiet spell.
    const double capacity = std::max(double(settings.bytesPerSecond) / 4, 65536.0);
    tokens = std::min(capacity, tokens + seconds * double(settings.bytesPerSecond));
    if (tokens <= 0) {
        return;
    }
    for (auto& segment : segments) {
        if (segment->busy && segment->throttled && !paused) {
            segment->throttled = false;
            // May deliver the held block at once, through Receive.
            CURLer::ResumeTransfer(segment->easy);
        }
    }
}

bool SegmentedTransfer::Throttled() const {
    return std::any_of(segments.begin(), segments.end(),
                       [](const auto& segment) { return segment->busy && segment->throttled; });
}

SegmentedTransfer::State SegmentedTransfer::Judge() {
    if (writeFailed) {
        return State::Failed;
    }
    if (present.Count() >= total) {
        return State::Complete;
    }
    bool live = false;
    bool unranged = false;
    for (const Source& source : sources) {
        live = live || !source.dropped;
        unranged = unranged || source.unranged;
    }
    if (live) {
        return State::Running;
    }
    return unranged ? State::Unranged : State::Failed;
}
