// Helpers for the worker tests: an event sink, a log capture, a scripted HTTP
// server on 127.0.0.1 and small zip archives.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <wx/event.h>
#include <wx/log.h>

#include "download/status.h"
#include "support/log_capture.h"
#include "support/socket.h"

namespace test {

// Receives the workers' queued events directly, on the worker thread.
class EventSink : public wxEvtHandler {
  public:
    struct Notice {
        int id;
        Status status;
    };

    void QueueEvent(wxEvent* event) override;

    std::vector<Notice> Notices();
    std::vector<StatusKind> Kinds();
    int Count(StatusKind kind);
    // Waits (bounded) until a notice of kind arrived.
    bool WaitForKind(StatusKind kind,
                     std::chrono::milliseconds deadline = std::chrono::seconds(20));
    // The next notice of kind holds the worker inside QueueEvent until Release.
    void HoldOn(StatusKind kind);
    bool WaitHeld(std::chrono::milliseconds deadline = std::chrono::seconds(20));
    void Release();

  private:
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Notice> notices;
    std::optional<StatusKind> holdKind;
    bool holding = false;
};

// The byte at offset of every scripted file: cheap, and different for
// neighbouring blocks so that a misplaced block shows.
char PatternByte(uint64_t offset);
std::string Pattern(uint64_t from, uint64_t count);

struct HttpRequest {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;  // names in lower case
    std::optional<uint64_t> rangeStart;
};

class Connection {
  public:
    Connection(const Socket& socket, const std::atomic<bool>& stopping)
        : socket(socket), stopping(stopping) {}
    bool Send(const std::string& bytes);
    // Sends the pattern bytes [from, from + count) in blocks of block bytes,
    // pausing pause between blocks. False once the peer has gone.
    bool SendPattern(uint64_t from, uint64_t count, size_t block = 1 << 16,
                     std::chrono::milliseconds pause = std::chrono::milliseconds(0));
    // The same bytes as SendPattern in chunked transfer coding, ending with
    // the last chunk.
    bool SendChunkedPattern(uint64_t from, uint64_t count, size_t block = 1 << 16);
    // Sleeps, ending early when the server stops.
    void Hold(std::chrono::milliseconds time);
    // Headers of a reply; a Content-Length is given when length is set.
    static std::string Head(int status, std::optional<uint64_t> length,
                            const std::vector<std::string>& extra = {});

  private:
    const Socket& socket;
    const std::atomic<bool>& stopping;
};

// One request per connection, each on its own thread; handlers run there.
class RawServer {
  public:
    using Handler = std::function<void(const HttpRequest&, Connection&)>;
    RawServer() = default;
    ~RawServer();
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    int Start(Handler handler);
    void Stop();
    std::string Url(const std::string& path) const;
    std::vector<HttpRequest> Requests();

  private:
    void Accept();
    void Serve(const Socket& socket);

    Handler handler;
    Socket listener;
    int port = 0;
    std::atomic<bool> stopping{false};
    std::thread acceptor;
    std::mutex lock;
    std::vector<std::thread> workers;
    std::vector<HttpRequest> requests;
};

// A file of size bytes of the pattern, answering ranges with 206 (416 with
// "bytes */size" from its end on) and HEAD with the headers alone, as a plain
// file server does; block and pause slow it down.
void ServePatternFile(const HttpRequest& request, Connection& connection, uint64_t size,
                      size_t block = 1 << 16,
                      std::chrono::milliseconds pause = std::chrono::milliseconds(0));

struct ZipEntry {
    ZipEntry(std::string name, std::string content, std::optional<unsigned> unixMode = {},
             bool deflate = true)
        : name(std::move(name)),
          content(std::move(content)),
          unixMode(unixMode),
          deflate(deflate) {}
    std::string name;
    std::string content;
    std::optional<unsigned> unixMode;  // stored as made on Unix when set
    bool deflate = true;
};
// Writes a zip archive with minizip; false when minizip refuses.
bool MakeZip(const std::string& path, const std::vector<ZipEntry>& entries);

// One member of a hand-made archive: its fields are written as given, so a
// member can lie about its size, checksum or method.
struct RawMember {
    std::string name;
    std::string data;  // as stored (already deflated for method 8)
    uint16_t method = 0;
    uint32_t crc = 0;
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    uint16_t flags = 0;
    uint32_t unixMode = 0;  // made on Unix with this st_mode when not 0
};
// A stored or deflated member whose fields tell the truth.
RawMember Member(const std::string& name, const std::string& content, bool deflate = false);
// The bytes of an archive of members (no ZIP64 fields).
std::string RawZip(const std::vector<RawMember>& members);
// Raw deflate of bytes, as zip stores it.
std::string Deflate(const std::string& bytes);

}  // namespace test
