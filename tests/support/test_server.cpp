/*
 * Runs an httplib server on a thread of its own and serves bodies that can be slowed, stalled or
 * cut off at a chosen byte. A pre-routing hook records each request before the handler for its
 * path is looked up, and ServeBody then works out the range and produces the reply block by block.
 * The handlers and the TestServer share one Shared object, which holds the request log, the byte
 * count and the stop flag. Stop sets that flag first, so that paused replies end and the server
 * thread can be joined.
 */
#include "support/test_server.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace test {

// mutex guards stopping and requests; bodyBytes is atomic, so that replies can add to it without
// the lock.
struct TestServer::Shared {
    mutable std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::vector<RequestRecord> requests;
    std::atomic<uint64_t> bodyBytes{0};

    // False when the server stopped during the pause.
    bool Pause(std::chrono::milliseconds duration) {
        std::unique_lock lock(mutex);
        // wait_for returns the predicate's value, so a stop that came before the pause ends it at
        // once too.
        return !wake.wait_for(lock, duration, [this] { return stopping; });
    }
};

namespace {

using Fill = TestServer::Fill;

// fill writes the bytes at a given offset of the full body on demand, so a large body need not
// exist in memory.
struct Body {
    uint64_t size;
    Fill fill;
};

struct Span {
    uint64_t first;
    uint64_t last;  // inclusive
};

enum class RangeAnswer { Whole, Part, Unsatisfiable };

// One "bytes=a-b", "bytes=a-" or "bytes=-n"; anything else is served whole.
RangeAnswer ParseRange(const std::string& header, uint64_t size, Span& span) {
    // size - 1 would wrap for an empty body, so that gets 0-0, and the handler sets its length to
    // 0 separately.
    span = {0, size == 0 ? 0 : size - 1};
    const std::string prefix = "bytes=";
    if (header.rfind(prefix, 0) != 0 || header.find(',') != std::string::npos) {
        return RangeAnswer::Whole;
    }
    const std::string spec = header.substr(prefix.size());
    const size_t dash = spec.find('-');
    if (dash == std::string::npos) {
        return RangeAnswer::Whole;
    }
    const std::string from = spec.substr(0, dash);
    const std::string to = spec.substr(dash + 1);
    try {
        if (from.empty()) {
            const uint64_t suffix = std::stoull(to);
            if (suffix == 0 || size == 0) {
                return RangeAnswer::Unsatisfiable;
            }
            // The last 500 bytes of 2000 start at 1500; a suffix longer than the body is capped,
            // so the start stays at 0.
            span.first = size - std::min(suffix, size);
            return RangeAnswer::Part;
        }
        span.first = std::stoull(from);
        if (span.first >= size) {
            return RangeAnswer::Unsatisfiable;
        }
        if (!to.empty()) {
            const uint64_t last = std::stoull(to);
            if (last < span.first) {
                return RangeAnswer::Whole;
            }
            // An end beyond the body is cut back: 900-5000 of 1000 bytes becomes 900-999.
            span.last = std::min(last, size - 1);
        }
        return RangeAnswer::Part;
    } catch (const std::exception&) {
        return RangeAnswer::Whole;
    }
}

uint64_t Mix(uint64_t word) {
    // splitmix64: cheap and every input bit reaches every output byte.
    uint64_t z = word + 0x9E3779B97F4A7C15ull;
    // The arithmetic wraps at 64 bits and each step can be undone, so different words give
    // different results.
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Each byte depends only on its absolute offset, so a range matches the same part of the whole
// however the blocks are cut. Offset 13 with count 6 takes bytes 5 to 7 of word 1, then bytes 0 to
// 2 of word 2.
void FillPattern(uint64_t offset, char* out, size_t count) {
    size_t done = 0;
    while (done < count) {
        const uint64_t at = offset + done;
        const uint64_t word = Mix(at / 8);
        const size_t shift = at % 8;
        const size_t take = std::min<size_t>(8 - shift, count - done);
        for (size_t i = 0; i < take; ++i) {
            out[done + i] = static_cast<char>(word >> (8 * (shift + i)));
        }
        done += take;
    }
}

void ServeBody(httplib::Server& server, const std::shared_ptr<TestServer::Shared>& shared,
               const std::string& path, Body body, const BodyOptions& options) {
    // One counter for the path, shared by its requests, which may run on several threads.
    auto replies = std::make_shared<std::atomic<int>>(0);
    auto source = std::make_shared<const Body>(std::move(body));
    server.Get(path, [shared, replies, source, options](const httplib::Request& request,
                                                        httplib::Response& response) {
        const uint64_t size = source->size;
        Span span{};
        RangeAnswer answer = RangeAnswer::Whole;
        if (options.honourRange && request.has_header("Range")) {
            answer = ParseRange(request.get_header_value("Range"), size, span);
        } else {
            span = {0, size == 0 ? 0 : size - 1};
        }
        for (const auto& [name, value] : options.headers) {
            response.set_header(name, value);
        }
        if (answer == RangeAnswer::Unsatisfiable) {
            response.status = 416;
            response.set_header("Content-Range", "bytes */" + std::to_string(size));
            return;
        }
        // Both ends are inclusive: 0-99 is 100 bytes.
        const uint64_t length = size == 0 ? 0 : span.last - span.first + 1;
        if (answer == RangeAnswer::Part) {
            response.status = 206;
            if (options.headers.count("Content-Range") == 0) {
                response.set_header("Content-Range", "bytes " + std::to_string(span.first) + "-" +
                                                         std::to_string(span.last) + "/" +
                                                         std::to_string(size));
            }
        } else {
            response.status = 200;
        }
        // httplib announces the provider's length to HEAD without calling it.
        const int reply = request.method == "HEAD" ? 0 : replies->fetch_add(1);
        // A negative faultyReplies makes every reply faulty; with 2, replies 0 and 1 are faulty
        // and later ones are not. HEAD requests and 416 replies use up none of them.
        const bool faulty = options.faultyReplies < 0 || reply < options.faultyReplies;
        // Counted from the start of this reply's body, not from the start of the file.
        const uint64_t faultAt = faulty ? options.faultAfter : BodyOptions::kNever;
        const uint64_t first = span.first;
        // Writes from position sent of this reply; false ends the connection.
        auto produce = [shared, source, options, faultAt, first, length](uint64_t sent,
                                                                         httplib::DataSink& sink) {
            constexpr uint64_t kBlock = 64 * 1024;
            if (sent >= length) {
                sink.done();
                return true;
            }
            uint64_t count = std::min(kBlock, length - sent);
            // Shortens the block so that the next call begins exactly at the fault. With a fault
            // at 100000 in a long body, the blocks are 65536 and 34464 bytes, and then sent equals
            // faultAt.
            if (sent < faultAt && faultAt < sent + count) {
                count = faultAt - sent;
            }
            if (options.bytesPerSecond != 0) {
                // A tenth of a second's worth per call, with a pause before each block but the
                // first. At least one byte is sent, since an empty block would never advance the
                // reply.
                count = std::min(count, std::max<uint64_t>(1, options.bytesPerSecond / 10));
                if (sent != 0 && !shared->Pause(std::chrono::milliseconds(100))) {
                    return false;
                }
            }
            // A fault at 0 comes before the first body byte, and one at or past length never
            // comes. After a stall without closeAtFault the body carries on from here.
            if (sent == faultAt) {
                if (options.stall.count() > 0 && !shared->Pause(options.stall)) {
                    return false;
                }
                if (options.closeAtFault) {
                    return false;
                }
            }
            std::string block(count, '\0');
            // sent counts within the reply; adding first gives the position in the full body.
            source->fill(first + sent, block.data(), block.size());
            if (!sink.write(block.data(), block.size())) {
                return false;
            }
            shared->bodyBytes += count;
            // Without an announced length, only done() tells httplib that the body is complete.
            if (sent + count >= length && !options.sendLength) {
                sink.done();
            }
            return true;
        };
        if (options.sendLength) {
            response.set_content_provider(
                length, "application/octet-stream",
                [produce](size_t offset, size_t, httplib::DataSink& sink) {
                    return produce(offset, sink);
                });
        } else {
            response.set_content_provider("application/octet-stream",
                                          [produce](size_t offset, httplib::DataSink& sink) {
                                              return produce(offset, sink);
                                          });
        }
    });
}

}  // namespace

std::string RequestRecord::Header(const std::string& name) const {
    // An absent header and an empty one both give an empty string.
    const auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
}

TestServer::TestServer()
    : server(std::make_unique<httplib::Server>()), shared(std::make_shared<Shared>()) {
    server->set_pre_routing_handler(
        [shared = shared](const httplib::Request& request, httplib::Response&) {
            {
                std::lock_guard lock(shared->mutex);
                shared->requests.push_back({request.method, request.path, request.headers});
            }
            // The Serve* bodies cut ranges themselves; httplib 0.11 cuts them wrongly
            // (one byte too many, no 416). The request object is httplib's own, not const.
            const_cast<httplib::Request&>(request).ranges.clear();
            // Unhandled lets httplib go on to the handler registered for the path.
            return httplib::Server::HandlerResponse::Unhandled;
        });
}

TestServer::~TestServer() {
    Stop();
}

int TestServer::Start() {
    port = server->bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        throw std::runtime_error("test server cannot bind 127.0.0.1");
    }
    thread = std::thread([this] { server->listen_after_bind(); });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // httplib's stop() has no effect before the server runs, so returning earlier could leave a
    // quick Stop() waiting in join.
    while (!server->is_running() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return port;
}

// The flag is set under the lock so that a reply about to pause cannot miss the wake-up. Waking
// comes before the join, which waits for replies in progress. A second call, as from the
// destructor, finds no thread to join.
void TestServer::Stop() {
    {
        std::lock_guard lock(shared->mutex);
        shared->stopping = true;
    }
    shared->wake.notify_all();
    if (thread.joinable()) {
        server->stop();
        thread.join();
    }
}

std::string TestServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port) + path;
}

void TestServer::ServeBytes(const std::string& path, std::string content,
                            const BodyOptions& options) {
    // The fill function may be copied, and all copies read this one string.
    auto bytes = std::make_shared<const std::string>(std::move(content));
    Body body{bytes->size(), [bytes](uint64_t offset, char* out, size_t count) {
                  std::memcpy(out, bytes->data() + offset, count);
              }};
    ServeBody(*server, shared, path, std::move(body), options);
}

void TestServer::ServeVirtualFile(const std::string& path, uint64_t size,
                                  const BodyOptions& options) {
    // The pattern is computed per block, so size may exceed the memory available.
    ServeFilled(path, size, &FillPattern, options);
}

void TestServer::ServeFilled(const std::string& path, uint64_t size, Fill fill,
                             const BodyOptions& options) {
    ServeBody(*server, shared, path, Body{size, std::move(fill)}, options);
}

// Answers POST as well as GET, each with its own copy of the handler; its body is not added to
// bodyBytes.
void TestServer::ServeStatus(const std::string& path, int status, std::string body) {
    auto handler = [status, body = std::move(body)](const httplib::Request&,
                                                    httplib::Response& response) {
        response.status = status;
        response.set_content(body, "text/plain");
    };
    server->Get(path, handler);
    server->Post(path, handler);
}

void TestServer::ServeRedirect(const std::string& path, const std::string& target, int status) {
    // The port is known only once the server runs.
    server->Get(path, [this, target, status](const httplib::Request&, httplib::Response& response) {
        // A target such as /b gets this server's address in front; any other is sent as given.
        response.set_redirect(!target.empty() && target[0] == '/' ? Url(target) : target, status);
    });
}

// Uses the same generator as ServeVirtualFile, so a test can check any offset without building
// what precedes it.
unsigned char TestServer::PatternByte(uint64_t offset) {
    char byte = 0;
    FillPattern(offset, &byte, 1);
    return static_cast<unsigned char>(byte);
}

std::string TestServer::PatternBytes(uint64_t offset, size_t count) {
    std::string bytes(count, '\0');
    FillPattern(offset, bytes.data(), count);
    return bytes;
}

std::vector<RequestRecord> TestServer::Requests() const {
    // Server threads append while a test reads, so the list is copied under the lock.
    std::lock_guard lock(shared->mutex);
    return shared->requests;
}

std::vector<RequestRecord> TestServer::Requests(const std::string& path) const {
    std::vector<RequestRecord> matching;
    for (auto& record : Requests()) {
        if (record.path == path) {
            // Moves out of the copy that Requests() returned, which leaves the log itself intact.
            matching.push_back(std::move(record));
        }
    }
    return matching;
}

uint64_t TestServer::BodyBytesSent() const {
    return shared->bodyBytes.load();
}

}  // namespace test
