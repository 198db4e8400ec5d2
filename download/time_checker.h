// An interval gate.
#pragma once

#include <chrono>

// IsDue answers false until the interval has passed since construction or since
// it last answered true; then it restarts and answers true. Not thread-safe: each
// gate belongs to one thread.
class TimeChecker {
  public:
    explicit TimeChecker(long intervalMilliseconds)
        : interval(intervalMilliseconds), started(std::chrono::steady_clock::now()) {}

    bool IsDue() {
        const auto now = std::chrono::steady_clock::now();
        if (now - started < interval) {
            return false;
        }
        started = now;
        return true;
    }

  private:
    std::chrono::milliseconds interval;
    std::chrono::steady_clock::time_point started;
};
