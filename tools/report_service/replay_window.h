// The MACs of the last accepted envelopes, so that a replayed one is refused.
// Bounded: the oldest is forgotten when a new one would pass the capacity.
#pragma once

#include <array>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

// Usable from any thread.
class ReplayWindow {
  public:
    using Mac = std::array<unsigned char, 20>;

    explicit ReplayWindow(size_t capacity) : capacity(capacity) {}

    // True, and remembered, when mac is not among the remembered ones.
    bool Admit(const Mac& mac);
    // Forgets an admitted mac whose report could not be stored, so that the
    // sender's next attempt is not taken for a replay.
    void Forget(const Mac& mac);

  private:
    struct MacHash {
        size_t operator()(const Mac& mac) const {
            size_t value = 0;
            std::memcpy(&value, mac.data(), sizeof value);
            return value;
        }
    };

    const size_t capacity;
    std::mutex guard;
    std::unordered_set<Mac, MacHash> seen;
    std::vector<Mac> order;  // a ring once full; next is the oldest
    size_t next = 0;
};
