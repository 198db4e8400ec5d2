// The requests of tidewell-pack --check, bounded: every body by a size, and
// every request by the one deadline of the whole check.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// One deadline for every request of a check.
class CheckDeadline {
  public:
    explicit CheckDeadline(std::chrono::seconds budget);
    bool Passed() const;
    // What is left, in milliseconds, at least 1 (libcurl reads 0 as "none").
    long RemainingMilliseconds() const;
    std::chrono::seconds Budget() const { return budget; }

  private:
    std::chrono::seconds budget;
    std::chrono::steady_clock::time_point end;
};

// The document at location (a local path, or an http or https URL) of at
// most limit bytes. Raises std::runtime_error with the reason: not found,
// an HTTP status of 400 or more, larger than limit, the deadline passed.
std::string FetchDocument(const std::string& location, size_t limit, const CheckDeadline& deadline);

// Streams the body at url to sink, block by block, refusing more than limit
// bytes. Returns "" when the whole body came, otherwise what went wrong in
// words (the deadline included).
using StreamSink = std::function<void(const char* data, size_t size)>;
std::string FetchStream(const std::string& url, uint64_t limit, const CheckDeadline& deadline,
                        const StreamSink& sink);
