// Download status keys that carry their own proof: a random part, the time of
// issue and a MAC under a secret. Any process holding the secret checks a key
// without a table of issued keys, so memory does not grow with the clients
// and several processes (or a restarted one) honour each other's keys.
#pragma once

#include <chrono>
#include <string>

// Immutable after construction; usable from any thread.
class StatusKeys {
  public:
    enum class Verdict { Valid, Forged, Expired };
    using Clock = std::chrono::system_clock;

    // secret: at least 32 bytes; lifetime: how long a key is honoured after issue.
    StatusKeys(std::string secret, std::chrono::seconds lifetime);

    // "K" and 40 lower-case hexadecimal digits. Throws when no random bytes can be had.
    std::string Issue(Clock::time_point now = Clock::now()) const;
    Verdict Check(const std::string& key, Clock::time_point now = Clock::now()) const;

  private:
    std::string Tag(const unsigned char* body, size_t length) const;

    std::string secret;
    std::chrono::seconds lifetime;
};
