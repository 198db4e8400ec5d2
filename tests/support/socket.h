// A TCP socket on 127.0.0.1 for raw test servers, over POSIX sockets or
// Winsock. Every wait runs in short slices that end once the owner's stop
// flag is set, so a server stops even while its peer sends or reads nothing
// (neither system wakes a blocked call on another thread the same way).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace test {

class Socket {
  public:
    using Handle = intptr_t;  // a descriptor on POSIX, a SOCKET on Windows

    Socket() = default;
    ~Socket();
    Socket(Socket&& other) noexcept;
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // Listens on 127.0.0.1 at a free port, which it sets; not inherited by
    // child processes. Invalid on failure.
    static Socket Listen(int& port, int backlog = 16);

    bool Valid() const { return handle != kNone; }
    // The blocking handle, for libraries that take one (e.g. OpenSSL).
    Handle Native() const { return handle; }

    // The next connection, or an invalid socket on failure or once stop is set.
    Socket Accept(const std::atomic<bool>& stop) const;
    // Sends all of bytes; false once the peer has gone or stop is set.
    bool Send(std::string_view bytes, const std::atomic<bool>& stop) const;
    // Up to size bytes once some arrived; 0 at the peer's end, -1 on failure
    // or once stop is set.
    long Receive(char* data, size_t size, const std::atomic<bool>& stop) const;

  private:
    static constexpr Handle kNone = -1;
    explicit Socket(Handle handle) : handle(handle) {}
    Handle handle = kNone;
};

}  // namespace test
