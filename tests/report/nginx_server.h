// Debian's nginx as a publisher puts it in front of several report service
// processes: a load balancer on a free loopback port, in a temporary folder,
// run as nobody when the test runs as root. Stopped and removed when done.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace test {

class NginxServer {
  public:
    // upstreams: the ports of the processes it balances, in turn.
    explicit NginxServer(const std::vector<int>& upstreams);
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    // False when nginx is not installed; Problem() says why.
    bool Available() const { return available; }
    bool Running() const { return running; }
    const std::string& Problem() const { return problem; }
    int Port() const { return port; }

    // The upstream block a publisher writes (also in docs/report-service.md).
    static std::string Upstream(const std::vector<int>& upstreams);

  private:
    std::string folder;
    int port = 0;
    pid_t pid = -1;
    bool available = false;
    bool running = false;
    std::string problem;
};

}  // namespace test
