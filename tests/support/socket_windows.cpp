#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>

#include "support/socket_system.h"

namespace test::socket_system {

namespace {

// Winsock counts its users; the tests' process stays one for its whole life.
void StartWinsock() {
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
}

SOCKET Of(Handle handle) {
    return static_cast<SOCKET>(handle);
}

bool SetNonBlocking(SOCKET socket, bool on) {
    u_long mode = on ? 1 : 0;
    return ioctlsocket(socket, FIONBIO, &mode) == 0;
}

// Winsock has no per-call flag for not waiting: the socket is switched for
// the call and back, so that its handle stays a blocking one.
template <typename Call>
long WithoutWaiting(SOCKET socket, Call call) {
    if (!SetNonBlocking(socket, true)) {
        return -1;
    }
    const int result = call();
    const int error = WSAGetLastError();
    SetNonBlocking(socket, false);
    if (result == SOCKET_ERROR) {
        return error == WSAEWOULDBLOCK || error == WSAEINTR ? kWouldBlock : -1;
    }
    return result;
}

}  // namespace

Handle Listen(int& port, int backlog) {
    StartWinsock();
    const SOCKET listener = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                       WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (listener == INVALID_SOCKET) {
        return kNone;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof(address);
    // Non-blocking, so that a client gone between the wait and the accept
    // cannot hold the loop.
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        listen(listener, backlog) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
        !SetNonBlocking(listener, true)) {
        closesocket(listener);
        return kNone;
    }
    port = ntohs(address.sin_port);
    return static_cast<Handle>(listener);
}

Handle Accept(Handle listener) {
    const SOCKET connection = accept(Of(listener), nullptr, nullptr);
    if (connection == INVALID_SOCKET) {
        return kNone;
    }
    // An accepted socket inherits the listener's mode; it blocks as on POSIX.
    if (!SetNonBlocking(connection, false)) {
        closesocket(connection);
        return kNone;
    }
    return static_cast<Handle>(connection);
}

long SendSome(Handle handle, const char* data, size_t size) {
    const int count = static_cast<int>(std::min<size_t>(size, 1 << 20));
    return WithoutWaiting(Of(handle), [&] { return send(Of(handle), data, count, 0); });
}

long ReceiveSome(Handle handle, char* data, size_t size) {
    const int count = static_cast<int>(std::min<size_t>(size, 1 << 20));
    return WithoutWaiting(Of(handle), [&] { return recv(Of(handle), data, count, 0); });
}

bool Wait(Handle handle, bool write, int milliseconds) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(Of(handle), &set);
    fd_set failed = set;
    timeval limit{milliseconds / 1000, (milliseconds % 1000) * 1000};
    // A refused or reset connection shows in the exceptions set; the next
    // call then reports it.
    return select(0, write ? nullptr : &set, write ? &set : nullptr, &failed, &limit) > 0;
}

void Close(Handle handle) {
    shutdown(Of(handle), SD_BOTH);
    closesocket(Of(handle));
}

}  // namespace test::socket_system
