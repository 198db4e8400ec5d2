/*
 * Implements the socket_system calls with POSIX sockets. SendSome and ReceiveSome make one attempt
 * without blocking and report a full or empty buffer, or an interrupted call, as kWouldBlock;
 * waiting is left to Wait and retrying to the caller.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "support/socket_system.h"

namespace test::socket_system {

Handle Listen(int& port, int backlog) {
    // Non-blocking, so that a client gone between the wait and the accept
    // cannot hold the loop; accepted sockets block as usual.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener < 0) {
        return kNone;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    // The zeroed address asks for port 0, so bind picks a free one, and getsockname then writes
    // that choice back into address.
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listener, backlog) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        ::close(listener);
        return kNone;
    }
    port = ntohs(address.sin_port);
    return listener;
}

Handle Accept(Handle listener) {
    const int connection = ::accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC);
    return connection < 0 ? kNone : connection;
}

long SendSome(Handle handle, const char* data, size_t size) {
    // MSG_NOSIGNAL turns a send to a departed peer into an error instead of SIGPIPE. MSG_DONTWAIT
    // keeps this call from blocking although the accepted socket itself is a blocking one.
    const ssize_t sent = ::send(static_cast<int>(handle), data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0) {
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? kWouldBlock : -1;
    }
    return sent;
}

long ReceiveSome(Handle handle, char* data, size_t size) {
    const ssize_t got = ::recv(static_cast<int>(handle), data, size, MSG_DONTWAIT);
    if (got < 0) {
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? kWouldBlock : -1;
    }
    return got;
}

bool Wait(Handle handle, bool write, int milliseconds) {
    pollfd entry{static_cast<int>(handle), static_cast<short>(write ? POLLOUT : POLLIN), 0};
    // Errors and hang-ups count as ready too, so the following call can collect them. A timeout or
    // a failed poll gives false.
    return ::poll(&entry, 1, milliseconds) > 0;
}

void Close(Handle handle) {
    ::shutdown(static_cast<int>(handle), SHUT_RDWR);
    ::close(static_cast<int>(handle));
}

}  // namespace test::socket_system
