// An HTTP server on 127.0.0.1 with an ephemeral port, running in the test process.
#pragma once

#include <memory>
#include <string>
#include <thread>

#include <httplib.h>

namespace test {

// Register handlers on Http() before Start(); Stop() (or the destructor) ends it.
class TestServer {
public:
    TestServer();
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    httplib::Server& Http() { return *server; }
    // Binds 127.0.0.1 on a free port and serves on a thread; returns the port.
    int Start();
    void Stop();
    int Port() const { return port; }
    // "http://127.0.0.1:<port>" + path.
    std::string Url(const std::string& path) const;

    // Serves content at path with Range support (206 with Content-Range), as a
    // plain file server would.
    void ServeBytes(const std::string& path, std::string content);

private:
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = 0;
};

}  // namespace test
