// One file of known size fetched over several connections at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <curl/curl.h>
#include <wx/string.h>

#include "download/byte_ranges.h"
#include "download/curler.h"
#include "download/prefix_digest.h"
#include "download/rate_meter.h"

struct SegmentSettings {
    // Connections per server; never more than kMaxPerServer.
    static constexpr int kMaxPerServer = 16;
    int perServer = kMaxPerServer;
    // Bytes per second over all connections; 0 for no limit.
    uint64_t bytesPerSecond = 0;
};

// Asks for the holes of present in ranged segments, each written at its
// offset in fd (a descriptor open for writing, not for appending) as it
// arrives. Starts with a few connections and adds more while the throughput
// grows, up to the per-server cap on every source; a connection takes the next
// segment when its own ends (kept alive by libcurl), and near the end the
// largest segment left is halved for an idle one. Sources are the file's
// locations (its url and its mirrors): one that fails, falls silent or brings
// far less per connection than another is dropped for this file. Every reply
// is checked like a single range: 206 with a Content-Range that starts where
// it was asked, for a file of total bytes, without a content encoding; a
// source that answers otherwise (200 for a range, another range or size) is
// not asked for segments again.
//
// present gains every byte once it is in the file; buffered bytes are bounded
// (kBufferedPerSegment per connection); digest, when given, is told of every
// write (fd must then be open for reading too). Driven by one thread through
// Step (CURLer::Wake on multi ends its wait).
class SegmentedTransfer {
  public:
    enum class State {
        Running,
        // Every byte of [0, total) is present.
        Complete,
        // Every source failed, or the file took fewer bytes than it was given.
        Failed,
        // No source is left that answers ranges as asked, but one answered
        // the file whole (or as another range): fetch it with one connection.
        Unranged,
    };

    static constexpr size_t kBufferedPerSegment = 512 * 1024;

    // multi is the caller's, and outlives the transfer (which leaves it as it
    // found it, less the connections it keeps alive).
    SegmentedTransfer(CURLer& curler, const MultiHandle& multi, std::vector<wxString> sources,
                      int fd, uint64_t total, ByteRanges& present, SegmentSettings settings,
                      PrefixDigest* digest = nullptr);
    ~SegmentedTransfer();
    SegmentedTransfer(const SegmentedTransfer&) = delete;
    SegmentedTransfer& operator=(const SegmentedTransfer&) = delete;

    // Starts segments, drives libcurl, waits up to waitMilliseconds for
    // activity or a Wake, settles finished segments. Raises std::runtime_error
    // when libcurl's multi interface fails.
    State Step(int waitMilliseconds);
    State state() const { return current; }
    // Writes every buffered byte; false when the file took fewer.
    bool Flush();
    void Pause();
    void Resume();

    // Bytes per second over the last seconds.
    uint64_t Speed() const { return meter.Rate(); }
    // When a byte last arrived from any source (construction counts as one).
    std::chrono::steady_clock::time_point LastByte() const { return lastByte; }
    int Connections() const;
    // The source that answered ranges wrongly, for the single-connection fetch
    // of State::Unranged.
    const wxString& UnrangedSource() const;
    bool WriteFailed() const { return writeFailed; }
    // A source answered with an error status or a reply that failed its
    // checks (rather than failing to connect or falling silent).
    bool Refused() const { return refused; }

  private:
    struct Source;
    struct Segment;
    using Clock = std::chrono::steady_clock;

    static size_t OnData(char* data, size_t size, size_t count, void* context);
    size_t Receive(Segment& segment, const char* data, size_t n);
    bool CheckReply(Segment& segment);
    bool FlushSegment(Segment& segment);
    void Settle();
    void Finish(Segment& segment, CURLcode result);
    void Schedule();
    bool StartNext(Segment& segment);
    Segment* Open(size_t source);
    void Stop(Segment& segment);
    void DropSource(size_t source, const char* why);
    void DropLaggards();
    void DropSlowSources(Clock::time_point now);
    void Grow();
    // The bandwidth limit's bucket: refilled, and held segments let go.
    void Refill();
    bool Throttled() const;
    // The bytes nobody has nor asks for, in order.
    std::vector<ByteRanges::Range> FreeRanges() const;
    bool StealFor(Segment& idle);
    uint64_t PieceSize(uint64_t free) const;
    State Judge();

    CURLer& curler;
    const MultiHandle& multi;
    std::vector<Source> sources;
    std::vector<std::unique_ptr<Segment>> segments;
    int fd;
    uint64_t total;
    ByteRanges& present;
    SegmentSettings settings;
    PrefixDigest* digest;
    State current = State::Running;
    bool writeFailed = false;
    bool refused = false;
    bool paused = false;
    int target;
    double tokens = 0;
    Clock::time_point refilled = Clock::now();
    RateMeter meter;
    Clock::time_point lastByte = Clock::now();
    Clock::time_point lastGrowth = Clock::now();
    Clock::time_point lastRound;
    uint64_t rateAtGrowth = 0;
    bool growing = true;
};
