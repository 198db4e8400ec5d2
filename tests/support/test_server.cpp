#include "support/test_server.h"

#include <chrono>
#include <stdexcept>

namespace test {

TestServer::TestServer() : server(std::make_unique<httplib::Server>()) {}

TestServer::~TestServer() { Stop(); }

int TestServer::Start() {
    port = server->bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        throw std::runtime_error("test server cannot bind 127.0.0.1");
    }
    thread = std::thread([this] { server->listen_after_bind(); });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!server->is_running() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return port;
}

void TestServer::Stop() {
    if (thread.joinable()) {
        server->stop();
        thread.join();
    }
}

std::string TestServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port) + path;
}

void TestServer::ServeBytes(const std::string& path, std::string content) {
    auto shared = std::make_shared<const std::string>(std::move(content));
    server->Get(path, [shared](const httplib::Request&, httplib::Response& res) {
        // httplib answers Range requests itself (206 and Content-Range).
        res.set_content(*shared, "application/octet-stream");
    });
}

}  // namespace test
