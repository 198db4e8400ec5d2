// Bytes per second over the last seconds.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>

// Counts bytes in slots of kSlot; Rate is the mean over the last full slots
// and the current one. One thread at a time.
class RateMeter {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kSlot{250};
    static constexpr size_t kSlots = 8;

    void Add(uint64_t bytes, Clock::time_point now = Clock::now()) {
        Advance(now);
        slots[slot % kSlots] += bytes;
    }

    uint64_t Rate(Clock::time_point now = Clock::now()) const {
        const uint64_t at = Index(now);
        uint64_t sum = 0;
        for (size_t i = 0; i < kSlots; ++i) {
            // Slots older than the window (not yet reused) do not count.
            if (slot >= i && slot - i + kSlots > at) {
                sum += slots[(slot - i) % kSlots];
            }
        }
        // The window's length, or the time since the start when that is shorter.
        const auto window = std::min<Clock::duration>(
            kSlot * (kSlots - 1) + (now - (started + kSlot * at)), now - started);
        const double seconds = std::chrono::duration<double>(window).count();
        return seconds > 0 ? static_cast<uint64_t>(sum / seconds) : 0;
    }

  private:
    uint64_t Index(Clock::time_point now) const {
        return now <= started ? 0 : static_cast<uint64_t>((now - started) / kSlot);
    }
    void Advance(Clock::time_point now) {
        const uint64_t at = Index(now);
        for (uint64_t next = slot + 1; next <= at && next <= slot + kSlots; ++next) {
            slots[next % kSlots] = 0;
        }
        if (at > slot) {
            slot = at;
        }
    }

    Clock::time_point started = Clock::now();
    uint64_t slot = 0;
    std::array<uint64_t, kSlots> slots{};
};
