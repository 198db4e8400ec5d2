/*
 * Exercises PostHTTP against servers on loopback: replies, failures, session reuse, the length
 * limit, proxies, the timeout and the splitting of URLs. The PostHttp fixture registers a route
 * for each special kind of reply, and other posts end in a catch-all that records them in Seen. A
 * test then compares the reply, LastError and, where the request itself matters, what Seen holds.
 * Handlers run on the server's threads, so Seen has a mutex and sizedSent is atomic.
 */
#include "report/post_http.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/socket.h"
#include "support/test_server.h"

#ifdef _WIN32
#include <windows.h>
#include <winhttp.h>
#endif

namespace {

using namespace std::chrono_literals;

// Loopback never goes through a proxy a developer may have set: curl reads
// the environment. (WinHTTP reads the machine's setting, empty in the test
// prefix.)
void KeepLoopbackOffProxies() {
#ifndef _WIN32
    setenv("no_proxy", "127.0.0.1,localhost", 1);
#endif
}

// What the service saw of the last request, and the client port of each.
struct Seen {
    std::mutex mutex;
    std::string method;
    std::string target;
    std::string body;
    httplib::Headers headers;
    // One entry for each recorded request, in order of arrival. Two equal ports in a row mean that
    // both requests came over the same connection.
    std::vector<int> clientPorts;

    // Overwrites the details of the request before, but adds to the port list. Only the catch-all
    // route calls it, so posts to the special routes leave no trace here.
    void Take(const httplib::Request& request) {
        std::lock_guard<std::mutex> lock(mutex);
        method = request.method;
        target = request.target;
        body = request.body;
        headers = request.headers;
        clientPorts.push_back(request.remote_port);
    }
};

const std::vector<std::string>& ChunkedPieces() {
    // The cuts fall inside the name "Result" and around 60000 spaces, which JSON allows between
    // tokens. Joined, the pieces are one valid object of 60015 bytes, so a lost or repeated piece
    // changes the text.
    static const std::vector<std::string> pieces = {"{\"Res", "ult\":", std::string(60000, ' '),
                                                    "true}"};
    return pieces;
}

class PostHttp : public testing::Test {
  protected:
    // The server tries its routes in the order they were added, so the catch-all ".*" has to come
    // last. Placed earlier it would answer /status500 and the others with a success.
    void SetUp() override {
        KeepLoopbackOffProxies();
        httplib::Server& http = server.Http();
        http.Post("/status500", [](const httplib::Request&, httplib::Response& reply) {
            reply.status = 500;
            reply.set_content("{\"Result\":true}", "application/json");
        });
        http.Post("/status204",
                  [](const httplib::Request&, httplib::Response& reply) { reply.status = 204; });
        http.Post("/found", [this](const httplib::Request&, httplib::Response& reply) {
            reply.set_redirect(server.Url("/elsewhere"));
        });
        http.Post("/empty",
                  [](const httplib::Request&, httplib::Response& reply) { reply.status = 200; });
        http.Post("/chunked", [](const httplib::Request&, httplib::Response& reply) {
            // Called again and again until done(). The index lives in the mutable lambda, so each
            // request starts at the first piece and sends one piece per call.
            reply.set_chunked_content_provider(
                "application/json", [index = size_t{0}](size_t, httplib::DataSink& sink) mutable {
                    const auto& pieces = ChunkedPieces();
                    if (index < pieces.size()) {
                        sink.write(pieces[index].data(), pieces[index].size());
                        ++index;
                    } else {
                        sink.done();
                    }
                    return true;
                });
        });
        // Bodies of the given length, "/sized/<bytes>", made as the client
        // reads them: sizedSent counts what reached the connection.
        http.Post(R"(/sized/(\d+))",
                  [this](const httplib::Request& request, httplib::Response& reply) {
                      reply.set_content_provider(
                          std::stoul(request.matches[1]), "application/json",
                          [this](size_t, size_t length, httplib::DataSink& sink) {
                              // At most 64 KiB is made per call, so even a 50 MiB body is not held
                              // in memory as a whole, and the count grows in small steps.
                              const std::string block(std::min<size_t>(length, 64 * 1024), ' ');
                              // The write fails once the client has closed the connection.
                              // Returning false ends the body there, and the block is not counted.
                              if (!sink.write(block.data(), block.size())) {
                                  return false;
                              }
                              sizedSent += block.size();
                              return true;
                          });
                  });
        http.Post(".*", [this](const httplib::Request& request, httplib::Response& reply) {
            seen.Take(request);
            reply.set_content("{\"Result\":true}", "application/json");
        });
        server.Start();
    }

    test::TestServer server;
    Seen seen;
    std::atomic<size_t> sizedSent{0};
};

TEST_F(PostHttp, PostsTheBodyWithTheOneHeaderAndReturnsTheReply) {
    const std::string body(5000, 'x');  // large enough that curl would ask to continue
    std::string reply;
    PostHTTP post;
    ASSERT_TRUE(post.Post(server.Url("/api/postseed?game=7&x=%20y"), body, reply))
        << post.LastError();
    EXPECT_EQ(reply, "{\"Result\":true}");
    std::lock_guard<std::mutex> lock(seen.mutex);
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.target, "/api/postseed?game=7&x=%20y");
    EXPECT_EQ(seen.body, body);
    const auto header = [this](const char* name) {
        const auto it = seen.headers.find(name);
        return it == seen.headers.end() ? std::string("<absent>") : it->second;
    };
    EXPECT_EQ(header("User-Agent"), "BRAMBLEPOST");
    EXPECT_EQ(header("Content-Type"), "application/json");
    EXPECT_EQ(header("Expect"), "<absent>");
    EXPECT_EQ(header("Accept"), "<absent>");
}

// The session (and its connection to the first origin) outlives a success; a
// failure closes it, and the next post starts afresh.
TEST_F(PostHttp, SessionIsKeptAfterSuccessAndClosedAfterFailure) {
    // The second post names this server, but the kept session sends it to the first origin. This
    // server must therefore see no request at all.
    test::TestServer other;
    other.Start();
    PostHTTP post;
    std::string first;
    std::string second;
    std::string third = "untouched";
    std::string fourth;
    ASSERT_TRUE(post.Post(server.Url("/a"), "{}", first)) << post.LastError();
    ASSERT_TRUE(post.Post(other.Url("/b"), "{}", second)) << post.LastError();
    // Both replies come from the catch-all of the first server, since the second post went there
    // too.
    EXPECT_EQ(second, first);
    EXPECT_FALSE(post.Post(server.Url("/status500"), "{}", third));
    ASSERT_TRUE(post.Post(server.Url("/c"), "{}", fourth)) << post.LastError();
    EXPECT_TRUE(other.Requests().empty());
    std::lock_guard<std::mutex> lock(seen.mutex);
    EXPECT_EQ(seen.target, "/c");
    // Only /a, /b and /c are recorded, because /status500 has its own route. The first two share a
    // connection, and the third has a new one since the failure closed the session.
    ASSERT_EQ(seen.clientPorts.size(), 3u);
    EXPECT_EQ(seen.clientPorts[1], seen.clientPorts[0]);
    EXPECT_NE(seen.clientPorts[2], seen.clientPorts[0]);
}

TEST_F(PostHttp, FailuresLeaveTheReplyUntouched) {
    // Starting and stopping a server yields a port number on which nothing listens any more, so a
    // connection to it is refused.
    const int closed = [] {
        test::TestServer gone;
        const int port = gone.Start();
        gone.Stop();
        return port;
    }();
    // Each row gives a URL and the start of the error it must cause. The text names the step that
    // failed: statuses other than 200, even 204, are reported as such, a redirect is reported and
    // not followed, and an unusable URL fails at the connect step.
    const struct {
        std::string url;
        const char* error;
    } rows[] = {
        {server.Url("/status500"), "FAILED Response HTTP STATUS is [500]"},
        {server.Url("/status204"), "FAILED Response HTTP STATUS is [204]"},
        {server.Url("/found"), "FAILED Response HTTP STATUS is [302]"},
        // TLS against a plain server fails in the handshake.
        {"https://127.0.0.1:" + std::to_string(server.Port()) + "/x", "FAILED WinHttpSendRequest"},
        {"http://127.0.0.1:" + std::to_string(closed) + "/x", "FAILED WinHttpSendRequest"},
        {"ftp://127.0.0.1/x", "FAILED WinHttpConnect"},
        {"not a url", "FAILED WinHttpConnect"},
        {"", "FAILED WinHttpConnect"},
    };
    for (const auto& row : rows) {
        // A new object for each row. A session kept from another row would send the post to that
        // row's origin instead of the one under test.
        PostHTTP post;
        std::string reply = "untouched";
        EXPECT_FALSE(post.Post(row.url, "{}", reply)) << row.url;
        EXPECT_EQ(reply, "untouched") << row.url;
        // rfind with position 0 can only match at the start, so this tests a prefix and lets a
        // code in brackets follow.
        EXPECT_EQ(post.LastError().rfind(row.error, 0), 0u) << row.url << ": " << post.LastError();
    }
}

TEST_F(PostHttp, EmptyBodyWithStatus200IsASuccess) {
    std::string reply = "untouched";
    PostHTTP post;
    EXPECT_TRUE(post.Post(server.Url("/empty"), "{}", reply));
    // An empty body replaces the old text, unlike a failure, which leaves it alone. A caller can
    // thus tell the two apart by the text as well as by the result.
    EXPECT_EQ(reply, "");
}

TEST_F(PostHttp, ChunkedReplyIsTheExactConcatenation) {
    const std::vector<std::string>& pieces = ChunkedPieces();
    std::string reply;
    PostHTTP post;
    ASSERT_TRUE(post.Post(server.Url("/chunked"), "{}", reply)) << post.LastError();
    EXPECT_EQ(reply, pieces[0] + pieces[1] + pieces[2] + pieces[3]);
}

TEST_F(PostHttp, RepliesAreBoundedInLength) {
    const size_t limit = PostHTTP::kMaxReplyBytes;
    const size_t huge = size_t{50} << 20;
    // The limit itself must still pass and one byte more must fail. The third length, 52428800
    // bytes, shows that a long reply is not read to its end first.
    for (const size_t length : {limit, limit + 1, huge}) {
        // Reset for each length, so after the loop the counter holds the bytes of the last and
        // longest reply only.
        sizedSent = 0;
        std::string reply = "untouched";
        PostHTTP post;
        const bool posted = post.Post(server.Url("/sized/" + std::to_string(length)), "{}", reply);
        if (length <= limit) {
            EXPECT_TRUE(posted) << post.LastError();
            EXPECT_EQ(reply.size(), length);
        } else {
            EXPECT_FALSE(posted) << length;
            EXPECT_EQ(reply, "untouched");
            // 23 is CURLE_WRITE_ERROR, which curl returns when the write callback does not accept
            // the data it was given.
            EXPECT_EQ(post.LastError(), "FAILED WinHttpReadData[23]");
        }
    }
    // The long reply was abandoned early: the server got rid of what the
    // socket buffers took, far from the whole.
    RecordProperty("hugeReplyBytesSent", std::to_string(sizedSent.load()));
    // The bound is 13107200 bytes, a quarter of the body. It leaves ample room for socket buffers,
    // whose size depends on the system.
    EXPECT_LT(sizedSent.load(), huge / 4);
}

#ifndef _WIN32
// Linux's system proxy setting is the environment's.
TEST_F(PostHttp, EnvironmentProxyCarriesTheRequest) {
    // The test server itself plays the proxy. The host in the posted URL ends in .invalid, a name
    // reserved never to resolve, so the post can succeed only through the proxy.
    setenv("http_proxy", server.Url("").c_str(), 1);
    setenv("no_proxy", "", 1);
    std::string reply;
    PostHTTP post;
    const bool posted = post.Post("http://report.tidewell.invalid/postend", "{}", reply);
    // The environment belongs to the whole process, so it is put back before the assertion below,
    // which would leave the test at once on failure.
    unsetenv("http_proxy");
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    ASSERT_TRUE(posted) << post.LastError();
    std::lock_guard<std::mutex> lock(seen.mutex);
    // A proxy is sent the whole URL as the target, where a server addressed directly would see
    // only "/postend".
    EXPECT_EQ(seen.target, "http://report.tidewell.invalid/postend");
}
#else
// The machine's WinHTTP proxy setting for the life of the object, then the
// earlier one again. Loopback bypasses it, so other tests' posts go direct.
class MachineProxy {
  public:
    explicit MachineProxy(std::wstring proxy) : proxy(std::move(proxy)) {
        saved = WinHttpGetDefaultProxyConfiguration(&previous) != FALSE;
        // The parameter hides the member of the same name and has been moved from, so this-> is
        // needed to reach the text. The structure only points into the two member strings.
        WINHTTP_PROXY_INFO info{WINHTTP_ACCESS_TYPE_NAMED_PROXY, this->proxy.data(), bypass.data()};
        // The setting is changed only if the earlier one could be read, as otherwise there would
        // be nothing to restore. The result tells the test whether the proxy is in place.
        set = saved && WinHttpSetDefaultProxyConfiguration(&info);
    }
    ~MachineProxy() {
        if (saved) {
            // The earlier setting is written back before its strings are freed, since the call
            // still reads them. WinHTTP allocated them for the caller, who must release them with
            // GlobalFree.
            WinHttpSetDefaultProxyConfiguration(&previous);
            GlobalFree(previous.lpszProxy);
            GlobalFree(previous.lpszProxyBypass);
        }
    }
    bool set = false;

  private:
    std::wstring proxy;
    std::wstring bypass = L"127.0.0.1;localhost";
    WINHTTP_PROXY_INFO previous{};
    bool saved = false;
};

// Windows' system proxy setting is WinHTTP's machine setting.
TEST_F(PostHttp, MachineProxyCarriesTheRequest) {
    std::string reply;
    PostHTTP post;
    {
        // The inner block limits the machine-wide change to this one post. The destructor also
        // restores the setting when an assertion leaves the test early.
        MachineProxy proxy(L"127.0.0.1:" + std::to_wstring(server.Port()));
        ASSERT_TRUE(proxy.set) << GetLastError();
        ASSERT_TRUE(post.Post("http://report.tidewell.invalid/postend", "{}", reply))
            << post.LastError();
    }
    // The absolute form, with or without the default port.
    std::lock_guard<std::mutex> lock(seen.mutex);
    EXPECT_THAT(seen.target, testing::AnyOf("http://report.tidewell.invalid/postend",
                                            "http://report.tidewell.invalid:80/postend"));
}
#endif

// Accepts connections and never answers, until it is destroyed.
class SilentServer {
  public:
    // The socket listens before the thread starts, so a client can connect as soon as the
    // constructor returns, even if Accept has not been reached yet.
    SilentServer() {
        listener = test::Socket::Listen(port, 4);
        if (!listener.Valid()) {
            throw std::runtime_error("cannot listen");
        }
        worker = std::thread([this] {
            // The connection stays open for as long as this variable lives. Closing it early would
            // give the client an ended connection instead of a silent one, and the timeout would
            // not be tested.
            const test::Socket connection = listener.Accept(stopping);
            std::unique_lock<std::mutex> lock(mutex);
            // The thirty seconds are only a backstop, well above the twelve that the timeout test
            // allows. Normally the destructor ends the wait.
            wake.wait_for(lock, 30s, [this] { return stopping.load(); });
        });
    }
    ~SilentServer() {
        {
            // The flag is set under the mutex so that it cannot change between the waiting
            // thread's check and its sleep, where the notification would be lost. The block
            // releases the mutex before the thread is woken and joined.
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_all();  // an accept that never came ends too
        worker.join();
    }
    int port = 0;

  private:
    test::Socket listener;
    std::thread worker;
    std::mutex mutex;
    std::condition_variable wake;
    std::atomic<bool> stopping{false};
};

TEST(PostHttpTimeout, ServiceThatNeverAnswersFailsAfterAboutFiveSeconds) {
    KeepLoopbackOffProxies();
    SilentServer silent;
    PostHTTP post;
    std::string reply = "untouched";
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(
        post.Post("http://127.0.0.1:" + std::to_string(silent.port) + "/postseed", "{}", reply));
    const auto elapsed = std::chrono::steady_clock::now() - started;
    // The lower bound shows that the client really waited and did not fail at once for another
    // reason. The upper one leaves room for a slow machine.
    EXPECT_GE(elapsed, 4s);
    EXPECT_LT(elapsed, 12s);
    EXPECT_EQ(reply, "untouched");
    // The error must name the receive step: connecting and sending worked, and only the answer was
    // missing.
    EXPECT_EQ(post.LastError().rfind("FAILED WinHttpReceiveResponse", 0), 0u) << post.LastError();
}

TEST(PostHttpUrl, CrackUrlPieces) {
    // Expected results of the split: the scheme in lower case, the port filled in as 80 or 443
    // when the URL has none, the query kept with the path, the fragment dropped, and "/" for a
    // missing path. A scheme other than http or https gives empty parts and port 0.
    const struct {
        const char* url;
        const char* scheme;
        const char* host;
        unsigned port;
        const char* object;
    } rows[] = {
        {"https://report.example/api/postend", "https", "report.example", 443, "/api/postend"},
        {"http://report.example/postend?a=1", "http", "report.example", 80, "/postend?a=1"},
        {"https://report.example:8443/x#frag", "https", "report.example", 8443, "/x"},
        {"http://report.example/x?a=1#frag", "http", "report.example", 80, "/x?a=1"},
        {"HTTPS://report.example/x", "https", "report.example", 443, "/x"},
#ifndef _WIN32
        // Wine's WinHttpCrackUrl refuses IPv6 literals.
        {"http://[::1]:81/x", "http", "[::1]", 81, "/x"},
#endif
        {"http://report.example", "http", "report.example", 80, "/"},
        {"file:///etc/passwd", "", "", 0, ""},
    };
    for (const auto& row : rows) {
        const PostHTTP::UrlParts parts = PostHTTP::CrackUrl(row.url);
        EXPECT_EQ(parts.scheme, row.scheme) << row.url;
        EXPECT_EQ(parts.host, row.host) << row.url;
        EXPECT_EQ(parts.port, row.port) << row.url;
        EXPECT_EQ(parts.pathAndExtra, row.object) << row.url;
    }
}

}  // namespace
