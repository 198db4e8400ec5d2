// The HTTP library's server with the limits of ServiceLimits: bounded
// request bodies, headers and request time, a cap on connections with the
// longest idle closed first, and replies sent without Nagle's delay.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include <httplib.h>

#include "tools/report_service/connection_table.h"
#include "tools/report_service/service_limits.h"

class LimitedServer : public httplib::Server {
  public:
    // note: one line per refusal (status, reason, client), from any thread.
    LimitedServer(const ServiceLimits& limits, std::function<void(const std::string&)> note);

    // After bind_to_port, on the same thread: a backlog that holds a burst
    // of new connections (the library listens with 5, and a burst would wait
    // for SYN retries of a second and more).
    void WidenBacklog();
    // Serves on the calling thread until Shutdown.
    bool Serve() { return listen_after_bind(); }
    // Ends Serve: closes the listener and every idle connection; a request
    // being read or answered is finished and answered first.
    void Shutdown();
    size_t Evicted() const { return connections.Evicted(); }

  private:
    bool process_and_close_socket(socket_t sock) override;
    HandlerResponse BeforeRouting(const httplib::Request& request, httplib::Response& response);
    void AfterRouting(const httplib::Request& request, httplib::Response& response);

    const ServiceLimits limits;
    std::function<void(const std::string&)> note;
    ConnectionTable connections;
};
