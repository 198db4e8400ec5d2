#include "tools/report_service/limited_server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "tools/report_service/connection_stream.h"
#include "tools/report_service/growing_thread_pool.h"

namespace {

// Threads beyond the connection cap, so that a newcomer is served (and makes
// room by closing an idle connection) while every capped one is held.
constexpr size_t kSpareThreads = 32;
constexpr int kBacklog = 1024;

const char kTimeoutReply[] =
    "HTTP/1.1 408 Request Timeout\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";

}  // namespace

LimitedServer::LimitedServer(const ServiceLimits& limits,
                             std::function<void(const std::string&)> note)
    : limits(limits), note(std::move(note)), connections(limits.maxConnections) {
    new_task_queue = [this] {
        return new GrowingThreadPool(this->limits.maxConnections + kSpareThreads);
    };
    set_payload_max_length(limits.maxBody);
    // Only the values announced in the Keep-Alive reply header; the loop below keeps them.
    set_keep_alive_timeout(
        std::chrono::duration_cast<std::chrono::seconds>(limits.idleTimeout).count());
    set_keep_alive_max_count(1000000);
    set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
        return BeforeRouting(request, response);
    });
    set_post_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
        AfterRouting(request, response);
    });
}

void LimitedServer::WidenBacklog() {
    ::listen(svr_sock_, kBacklog);
}

void LimitedServer::Shutdown() {
    stop();
    connections.ShutdownIdle();
}

bool LimitedServer::process_and_close_socket(socket_t sock) {
    // The library writes the headers and the body of a reply in two sends;
    // with Nagle's algorithm the second waits for the client's delayed ACK
    // (40 ms on Linux) on every kept-alive request after the first.
    const int on = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    const uint64_t id = connections.Open(sock);
    ConnectionStream stream(sock, limits);
    bool served = true;
    while (served && svr_sock_ != INVALID_SOCKET) {
        // Only a connection with nothing to read is idle: one whose request
        // is already there must not be closed to make room.
        const bool waiting = !stream.HasPendingData();
        if (waiting && !connections.SetIdle(id, true)) {
            break;
        }
        if (!stream.WaitForRequest()) {
            break;
        }
        if (waiting) {
            connections.SetIdle(id, false);
        }
        stream.BeginRequest();
        ConnectionStream::SetCurrent(&stream);
        bool closed = false;
        served = process_request(stream, false, closed, nullptr) && !closed &&
                 !stream.ClosesAfterReply();
        ConnectionStream::SetCurrent(nullptr);
        if (stream.breach() == ConnectionStream::Breach::HeaderTimeout && stream.Written() == 0) {
            // The request line itself was too slow: the library drops such a
            // connection without a word.
            note("refused 408: request line not complete within the header time, from " +
                 stream.Peer());
            stream.write(kTimeoutReply, sizeof kTimeoutReply - 1);
        }
    }
    connections.Close(id);
    if (stream.ClosesAfterReply()) {
        // Let the refusal reach the client before unread bytes turn the close into a reset.
        ::shutdown(sock, SHUT_WR);
        char sink[4096];
        timeval wait{1, 0};
        ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        for (size_t drained = 0; drained < (1 << 20);) {
            const ssize_t got = ::recv(sock, sink, sizeof sink, 0);
            if (got <= 0) {
                break;
            }
            drained += static_cast<size_t>(got);
        }
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return true;
}

httplib::Server::HandlerResponse LimitedServer::BeforeRouting(const httplib::Request& request,
                                                              httplib::Response& response) {
    ConnectionStream* stream = ConnectionStream::Current();
    if (stream == nullptr) {
        return HandlerResponse::Unhandled;
    }
    stream->BeginBody();
    const std::string encoding = request.get_header_value("Content-Encoding");
    const uint64_t length =
        std::strtoull(request.get_header_value("Content-Length").c_str(), nullptr, 10);
    if (!encoding.empty() && encoding != "identity") {
        // The library would inflate it: a small body could become a large one.
        response.status = 415;
        note("refused 415: Content-Encoding " + encoding + " from " + stream->Peer());
    } else if (length > limits.maxBody) {
        response.status = 413;
        note("refused 413: a body of " + std::to_string(length) + " bytes, past the limit of " +
             std::to_string(limits.maxBody) + ", from " + stream->Peer());
    } else {
        return HandlerResponse::Unhandled;
    }
    stream->CloseAfterReply();
    return HandlerResponse::Handled;
}

void LimitedServer::AfterRouting(const httplib::Request&, httplib::Response& response) {
    ConnectionStream* stream = ConnectionStream::Current();
    if (stream == nullptr) {
        return;
    }
    const char* reason = nullptr;
    switch (stream->breach()) {
        case ConnectionStream::Breach::None:
            break;
        case ConnectionStream::Breach::HeaderTimeout:
            response.status = 408;
            reason = "headers not complete within the header time";
            break;
        case ConnectionStream::Breach::RequestTimeout:
            response.status = 408;
            reason = "body not complete within the request time";
            break;
        case ConnectionStream::Breach::HeaderTooLarge:
            response.status = 431;
            reason = "headers past the header limit";
            break;
        case ConnectionStream::Breach::BodyTooLarge:
            response.status = 413;
            reason = "a chunked body past the body limit";
            break;
    }
    if (reason != nullptr) {
        response.body.clear();
        note("refused " + std::to_string(response.status) + ": " + reason + ", from " +
             stream->Peer());
    }
    if (connections.Closing()) {
        // Stopping: this reply is the connection's last.
        stream->CloseAfterReply();
    }
    if (stream->ClosesAfterReply()) {
        response.headers.erase("Keep-Alive");
        response.set_header("Connection", "close");
    }
}
