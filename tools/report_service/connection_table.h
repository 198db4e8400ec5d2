// The open connections of a server, so that the longest idle one can be
// closed when a new one would pass the cap.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>

// Every operation may be called from any thread.
class ConnectionTable {
  public:
    explicit ConnectionTable(size_t cap) : cap(cap) {}

    // Registers an accepted socket as busy (its request may be waiting). When more than the cap are
    // open, shuts down the one idle longest, or else one whose request has been read for more than
    // a second; its owner then sees the socket end.
    uint64_t Open(int socket);
    // Between requests a connection is idle; while one is read or answered it
    // is busy. False (and the socket shut down) when it would become idle
    // after ShutdownIdle: its owner ends it.
    bool SetIdle(uint64_t id, bool idle);
    // Forgets the connection; call before closing its socket.
    void Close(uint64_t id);
    // Server stop: shuts down every idle connection, every one that becomes
    // idle later and every later one at Open; a busy one finishes its request.
    void ShutdownIdle();
    bool Closing() const;
    // Connections shut down to make room since construction.
    size_t Evicted() const;

  private:
    struct Entry {
        int socket;
        bool idle;
        bool shut;
        std::chrono::steady_clock::time_point since;
    };
    void EvictOneBut(uint64_t newcomer);
    static void ShutDown(const Entry& entry);

    const size_t cap;
    mutable std::mutex guard;
    std::unordered_map<uint64_t, Entry> entries;
    size_t live = 0;  // entries not shut down
    uint64_t next = 1;
    size_t evicted = 0;
    bool closing = false;
};
