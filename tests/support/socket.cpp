/*
 * Owns one socket handle and builds stoppable blocking calls from the single attempts of
 * socket_system. Accept, Send and Receive wait for readiness, try once, and wait again when the
 * attempt had nothing to do after all. A move leaves kNone behind, so two objects do not close the
 * same handle.
 */
#include "support/socket.h"

#include <utility>

#include "support/socket_system.h"

namespace test {

namespace {

// Short enough that a stop is seen at once, long enough to cost nothing.
constexpr int kSliceMs = 20;

// Waits in slices until the socket is ready; false once stop is set.
bool WaitReady(Socket::Handle handle, bool write, const std::atomic<bool>& stop) {
    // The flag is read before each slice, so once it is set even a ready socket gives false.
    while (!stop) {
        if (socket_system::Wait(handle, write, kSliceMs)) {
            return true;
        }
    }
    return false;
}

}  // namespace

Socket::~Socket() {
    if (Valid()) {
        socket_system::Close(handle);
    }
}

Socket::Socket(Socket&& other) noexcept : handle(std::exchange(other.handle, kNone)) {}

Socket& Socket::operator=(Socket&& other) noexcept {
    // Without this test, self-assignment would close the handle and then keep its number.
    if (this != &other) {
        if (Valid()) {
            socket_system::Close(handle);
        }
        handle = std::exchange(other.handle, kNone);
    }
    return *this;
}

Socket Socket::Listen(int& port, int backlog) {
    return Socket(socket_system::Listen(port, backlog));
}

Socket Socket::Accept(const std::atomic<bool>& stop) const {
    while (WaitReady(handle, false, stop)) {
        const Handle connection = socket_system::Accept(handle);
        // A client can leave between the wait and the accept; the loop then waits for another.
        if (connection != kNone) {
            return Socket(connection);
        }
    }
    return Socket();
}

bool Socket::Send(std::string_view bytes, const std::atomic<bool>& stop) const {
    while (!bytes.empty()) {
        if (!WaitReady(handle, true, stop)) {
            return false;
        }
        const long sent = socket_system::SendSome(handle, bytes.data(), bytes.size());
        if (sent == socket_system::kWouldBlock) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        // The system may take only part: if 4 of 10 bytes went out, the next round sends the other
        // 6.
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

long Socket::Receive(char* data, size_t size, const std::atomic<bool>& stop) const {
    while (WaitReady(handle, false, stop)) {
        const long got = socket_system::ReceiveSome(handle, data, size);
        // The peer's end (0) and a failure (-1) go straight to the caller.
        if (got != socket_system::kWouldBlock) {
            return got;
        }
    }
    return -1;
}

}  // namespace test
