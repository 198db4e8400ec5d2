// An HTTP server on 127.0.0.1 with an ephemeral port, running in the test process.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

namespace test {

// How a served body misbehaves. The defaults give a well-behaved file server.
struct BodyOptions {
    static constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();

    // After this many body bytes of one reply, stall and/or close.
    uint64_t faultAfter = kNever;
    // Pause this long at faultAfter, then go on (ends early when the server stops).
    std::chrono::milliseconds stall{0};
    // Drop the connection at faultAfter (after any stall): the client gets a
    // short body against the announced length.
    bool closeAtFault = false;
    // How many replies get the fault; later replies are clean. -1: every reply.
    int faultyReplies = -1;
    // Body bytes per second of each reply (a tenth of them every 100 ms);
    // 0: as fast as the connection takes them.
    uint64_t bytesPerSecond = 0;
    // False: no Content-Length (nor chunking); the body ends when the
    // connection closes, and a header-only request shows no length.
    bool sendLength = true;
    // False: a Range request is answered 200 with the whole body.
    bool honourRange = true;
    // Extra headers on every reply (e.g. "Content-Range" to lie about a range).
    std::map<std::string, std::string> headers{};
};

// One request as the server saw it, before its handler ran.
struct RequestRecord {
    std::string method;
    std::string path;
    httplib::Headers headers;

    // The header's value, or "" when absent.
    std::string Header(const std::string& name) const;
};

// Register handlers on Http() (or with the Serve* helpers) before Start();
// Stop() (or the destructor) ends it. The Serve* helpers answer Range requests
// themselves, correctly: "a-b" with b past the end is cut at the end, "a-"
// runs to the end, a start at or past the end gets 416 with "bytes */size".
// Do not replace the server's pre-routing handler: it records requests and
// keeps httplib's own range handling away from the Serve* bodies.
// All members may be called from the test thread while the server runs.
class TestServer {
  public:
    TestServer();
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    httplib::Server& Http() { return *server; }
    // Binds 127.0.0.1 on a free port and serves on a thread; returns the port.
    int Start();
    // Ends the server; stalled replies are cut short so this never hangs.
    void Stop();
    int Port() const { return port; }
    // "http://127.0.0.1:<port>" + path.
    std::string Url(const std::string& path) const;

    // Serves content at path with Range support (206 with Content-Range), as a
    // plain file server would, misbehaving as options say.
    void ServeBytes(const std::string& path, std::string content, const BodyOptions& options = {});
    // Serves size bytes of PatternByte(offset) at path without holding them in
    // memory (sizes past 4 GiB work), with the same Range support and options.
    void ServeVirtualFile(const std::string& path, uint64_t size, const BodyOptions& options = {});
    // Serves size bytes at path that fill puts into its out for offset
    // (called on the server's threads, once for each byte of each reply),
    // with the same Range support and options.
    using Fill = std::function<void(uint64_t offset, char* out, size_t count)>;
    void ServeFilled(const std::string& path, uint64_t size, Fill fill,
                     const BodyOptions& options = {});
    // Answers every request at path with status and body.
    void ServeStatus(const std::string& path, int status, std::string body = {});
    // Answers with status and "Location: target"; a target starting with "/"
    // is made absolute with Url().
    void ServeRedirect(const std::string& path, const std::string& target, int status = 302);

    // The deterministic content of a virtual file: every byte depends on its
    // whole offset, so any shift or gap is visible.
    static unsigned char PatternByte(uint64_t offset);
    static std::string PatternBytes(uint64_t offset, size_t count);

    // Requests seen so far, oldest first (all paths, or those for path).
    std::vector<RequestRecord> Requests() const;
    std::vector<RequestRecord> Requests(const std::string& path) const;
    // Body bytes the Serve* bodies have handed to the network so far.
    uint64_t BodyBytesSent() const;

    struct Shared;

  private:
    std::unique_ptr<httplib::Server> server;
    std::shared_ptr<Shared> shared;
    std::thread thread;
    int port = 0;
};

}  // namespace test
