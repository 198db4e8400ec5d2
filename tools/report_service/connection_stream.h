// One client connection as the HTTP library reads and writes it, with the
// deadlines and byte budgets of ServiceLimits enforced on every read.
#pragma once

#include <chrono>
#include <string>

#include <httplib.h>

#include "tools/report_service/service_limits.h"

// Used by the one thread that serves the connection.
class ConnectionStream : public httplib::Stream {
  public:
    enum class Breach { None, HeaderTimeout, HeaderTooLarge, RequestTimeout, BodyTooLarge };

    ConnectionStream(int socket, const ServiceLimits& limits);

    // True when bytes of a request wait to be read.
    bool HasPendingData() const;
    // Waits up to the idle timeout for the first byte of the next request.
    // False when the client went away, the socket was shut down or it idled out.
    bool WaitForRequest();
    // Starts the budgets of a new request: its headers must arrive within the
    // header limits.
    void BeginRequest();
    // The headers are in: the body may take the rest of the request time and
    // maxBody bytes as sent (chunk framing counts).
    void BeginBody();
    Breach breach() const { return broken; }
    // The reply ends the connection (a refused request, a breach).
    void CloseAfterReply() { closeAfterReply = true; }
    bool ClosesAfterReply() const { return closeAfterReply || broken != Breach::None; }
    // Bytes of reply written since BeginRequest.
    size_t Written() const { return written; }
    // "address:port" of the client.
    std::string Peer() const;
    // The thread's connection while it serves one request; null elsewhere.
    static ConnectionStream* Current();
    static void SetCurrent(ConnectionStream* stream);

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    int socket() const override;

  private:
    using Clock = std::chrono::steady_clock;
    // Receives into the buffer; false on end, error, deadline or budget.
    bool Fill();
    int MillisecondsLeft(Clock::time_point until) const;

    const int sock;
    const ServiceLimits& limits;
    char buffer[4096];
    size_t begin = 0;
    size_t end = 0;
    Clock::time_point requestStart;
    Clock::time_point deadline;
    size_t budget = 0;  // bytes this request may still consume
    bool inBody = false;
    Breach broken = Breach::None;
    bool closeAfterReply = false;
    size_t written = 0;
};
