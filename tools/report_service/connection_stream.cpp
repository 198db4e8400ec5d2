/*
 * Gives the HTTP library one socket as a stream, holding each request to a deadline and a byte
 * budget. A request runs through WaitForRequest, BeginRequest and then BeginBody, which swaps the
 * header limits for the body limits. In between, read hands out bytes from the buffer and calls
 * Fill when it is empty. The first limit exceeded stays in broken and fails every later read until
 * BeginRequest clears it.
 */
#include "tools/report_service/connection_stream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace {

// One pointer per thread, so that connections served on different threads do not see each other's
// stream.
thread_local ConnectionStream* current = nullptr;

bool PollFor(int sock, short events, int milliseconds) {
    pollfd entry{sock, events, 0};
    int ready = 0;
    do {
        ready = ::poll(&entry, 1, milliseconds);
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

// For a family other than IPv4 and IPv6, ip becomes empty and port keeps the caller's value.
void Address(const sockaddr_storage& address, std::string& ip, int& port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        port = ntohs(v4.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        port = ntohs(v6.sin6_port);
    }
    ip = text;
}

}  // namespace

ConnectionStream::ConnectionStream(int socket, const ServiceLimits& limits)
    : sock(socket), limits(limits) {}

ConnectionStream* ConnectionStream::Current() {
    return current;
}

void ConnectionStream::SetCurrent(ConnectionStream* stream) {
    current = stream;
}

bool ConnectionStream::HasPendingData() const {
    return begin < end || PollFor(sock, POLLIN, 0);
}

bool ConnectionStream::WaitForRequest() {
    // Bytes of the next request may have arrived in the same recv as the last one. The socket can
    // then be silent, so the buffer has to be checked before polling.
    if (begin < end) {
        return true;
    }
    const int wait = static_cast<int>(limits.idleTimeout.count());
    if (!PollFor(sock, POLLIN, wait)) {
        return false;
    }
    // Readable may also mean closed: peek so that an idle end is not a request.
    char byte = 0;
    return ::recv(sock, &byte, 1, MSG_PEEK) == 1;
}

// Leaves begin and end alone: bytes already buffered belong to the new request and would be lost
// by a reset.
void ConnectionStream::BeginRequest() {
    requestStart = Clock::now();
    deadline = requestStart + limits.headerTimeout;
    budget = limits.maxHeader;
    inBody = false;
    broken = Breach::None;
    closeAfterReply = false;
    written = 0;
}

void ConnectionStream::BeginBody() {
    inBody = true;
    // Counted from the start of the request, not from now: with a limit of 30 s and headers that
    // took 4 s, the body has 26 s left.
    deadline = requestStart + limits.requestTimeout;
    budget = limits.maxBody;
}

// Part milliseconds are cut off and a passed deadline gives 0, so the result never becomes
// negative, which poll would take as waiting forever.
int ConnectionStream::MillisecondsLeft(Clock::time_point until) const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    return static_cast<int>(std::max<long long>(0, left.count()));
}

// Call only when the buffer is used up, since recv writes from its start.
bool ConnectionStream::Fill() {
    const int wait = MillisecondsLeft(deadline);
    if (wait == 0 || !PollFor(sock, POLLIN, wait)) {
        // The clock is read again to tell a passed deadline from a failed poll; only the first is
        // recorded as a breach.
        if (broken == Breach::None && MillisecondsLeft(deadline) == 0) {
            broken = inBody ? Breach::RequestTimeout : Breach::HeaderTimeout;
        }
        return false;
    }
    ssize_t got = 0;
    do {
        got = ::recv(sock, buffer, sizeof buffer, 0);
    } while (got < 0 && errno == EINTR);
    // The client's end of stream (0) and a socket error both fail the read without setting broken.
    if (got <= 0) {
        return false;
    }
    begin = 0;
    end = static_cast<size_t>(got);
    return true;
}

bool ConnectionStream::is_readable() const {
    return begin < end || PollFor(sock, POLLIN, MillisecondsLeft(deadline));
}

bool ConnectionStream::is_writable() const {
    return PollFor(sock, POLLOUT, static_cast<int>(limits.writeTimeout.count()));
}

ssize_t ConnectionStream::read(char* ptr, size_t size) {
    if (broken != Breach::None) {
        return -1;
    }
    // The breach is raised by the read after the last allowed byte, so a body of exactly maxBody
    // bytes passes if nothing more is asked for.
    if (budget == 0) {
        broken = inBody ? Breach::BodyTooLarge : Breach::HeaderTooLarge;
        return -1;
    }
    if (begin == end && !Fill()) {
        return -1;
    }
    // With 100 bytes asked for, 60 buffered and a budget of 40, this copies 40 and leaves 20 in
    // the buffer.
    const size_t count = std::min({size, end - begin, budget});
    std::memcpy(ptr, buffer + begin, count);
    begin += count;
    budget -= count;
    return static_cast<ssize_t>(count);
}

ssize_t ConnectionStream::write(const char* ptr, size_t size) {
    if (!is_writable()) {
        return -1;
    }
    ssize_t sent = 0;
    do {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE,
        // which by default ends the process. A send may take fewer than size bytes; the caller
        // learns the number from the result.
        sent = ::send(sock, ptr, size, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent > 0) {
        written += static_cast<size_t>(sent);
    }
    return sent;
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(sock, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        Address(address, ip, port);
    }
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        Address(address, ip, port);
    }
}

std::string ConnectionStream::Peer() const {
    std::string ip;
    int port = 0;
    get_remote_ip_and_port(ip, port);
    return ip + ":" + std::to_string(port);
}

int ConnectionStream::socket() const {
    // The library only compares this with FD_SETSIZE to guard its select();
    // this stream polls, so any descriptor number is served.
    return sock < FD_SETSIZE ? sock : 0;
}
