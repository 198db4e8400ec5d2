// A real PostgreSQL server for one test: a fresh cluster in a temporary
// folder, on a free loopback port, run as nobody when the test runs as root
// (initdb refuses root). Stopped and removed when done.
#pragma once

#include <sys/types.h>

#include <string>

namespace test {

class PostgresServer {
  public:
    PostgresServer();
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // False when the server binaries are missing; Problem() says why.
    bool Available() const { return available; }
    // False when the server could not be started; Problem() says why.
    bool Running() const { return running; }
    const std::string& Problem() const { return problem; }
    // postgresql://USER@127.0.0.1:PORT/postgres
    std::string Url() const;
    // Stops the server (fast shutdown) and starts it again on the same port and data.
    void Stop();
    bool Start();

  private:
    bool Run(const std::string& program, const std::string& arguments, const std::string& log);

    std::string folder;
    std::string user;
    std::string binaries;
    int port = 0;
    pid_t pid = -1;
    bool available = false;
    bool running = false;
    std::string problem;
};

}  // namespace test
