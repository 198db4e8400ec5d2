// Hostile and heavy clients against tidewell-report-service as a child
// process: each refusal with its status, its note on standard error, and no
// report line for it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "report/post_http.h"
#include "report/report_messages.h"
#include "service_process.h"
#include "support/sandbox.h"
#include "test_envelope.h"
#include "test_keys.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Returns a connected loopback descriptor that the caller must close, or -1. A failed socket()
// needs no check of its own: connect() on -1 fails too, and the same branch returns -1.
int Connect(int port) {
    const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(sock);
        return -1;
    }
    return sock;
}

struct Reply {
    std::string bytes;  // everything received until the service closed
    bool closed = false;
    Clock::duration took{};
    int Status() const {
        // rfind with position 0 is a prefix test, and the prefix is 9 characters long, so atoi
        // starts at the status: "HTTP/1.1 413 ..." gives 413. An empty or different reply gives 0,
        // which matches no expected status.
        return bytes.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(bytes.c_str() + 9) : 0;
    }
};

// Sends head at once, then trickle one byte every 100 ms, reading meanwhile,
// until the service closes the connection or the budget is spent.
Reply Exchange(int port, const std::string& head, const std::string& trickle = "",
               Clock::duration budget = 8s) {
    Reply reply;
    const int sock = Connect(port);
    // A failed connect returns the default Reply: no bytes, status 0 and closed still false, so it
    // can't pass for a connection the service ended.
    if (sock < 0) {
        return reply;
    }
    const auto start = Clock::now();
    size_t sent = 0;
    size_t trickled = 0;
    auto nextTrickle = start;
    while (Clock::now() - start < budget) {
        // The 20 ms wait keeps the loop turning on a silent socket, so the budget and the next
        // trickled byte are still looked at in time.
        pollfd entry{sock, POLLIN, 0};
        // POLLOUT is asked for only while part of head is unsent. An idle socket is nearly always
        // writable, so asking longer would make poll return at once and the loop spin.
        if (sent < head.size()) {
            entry.events |= POLLOUT;
        }
        ::poll(&entry, 1, 20);
        // Reading comes before sending, so a refusal that arrives while a large head is still
        // going out is kept. Hangup and error also go through recv, which hands over bytes still
        // queued before it reports the end.
        if ((entry.revents & POLLIN) != 0 || (entry.revents & (POLLHUP | POLLERR)) != 0) {
            char buffer[4096];
            const ssize_t got = ::recv(sock, buffer, sizeof buffer, 0);
            // Both an orderly end (0) and a reset (-1) count as closed by the service.
            if (got <= 0) {
                reply.closed = true;
                break;
            }
            reply.bytes.append(buffer, static_cast<size_t>(got));
        }
        if (sent < head.size() && (entry.revents & POLLOUT) != 0) {
            const ssize_t wrote =
                ::send(sock, head.data() + sent, head.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (wrote > 0) {
                sent += static_cast<size_t>(wrote);
            } else if (errno != EAGAIN) {
                // The service may stop taking input once it has refused. Treating head as sent
                // ends the writing, while the loop goes on to collect the answer.
                sent = head.size();
            }
        } else if (sent == head.size() && trickled < trickle.size() &&
                   Clock::now() >= nextTrickle) {
            ::send(sock, trickle.data() + trickled++, 1, MSG_NOSIGNAL);
            // At one byte per 100 ms, a trickle of 200 bytes needs about 20 s, far past the
            // default budget of 8 s. A slow row can therefore end early only because the service
            // closes it.
            nextTrickle = Clock::now() + 100ms;
        }
    }
    reply.took = Clock::now() - start;
    ::close(sock);
    return reply;
}

std::string Post(const std::string& path, const std::string& body,
                 const std::string& extraHeaders = "") {
    // extraHeaders goes in verbatim, so each header in it must bring its own \r\n. Content-Length
    // is taken from body and always matches it.
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A file that doesn't exist counts as 0 lines, and a last line without a newline still counts as
// one.
size_t Lines(const std::string& path) {
    std::ifstream in(path);
    size_t count = 0;
    std::string line;
    while (std::getline(in, line)) {
        ++count;
    }
    return count;
}

class HostileClients : public ::testing::Test {
  protected:
    void Start(std::vector<std::string> extra = {}) {
        extra.insert(extra.begin(), {"--log", logPath});
        service =
            std::make_unique<test::ServiceProcess>(test::TestServiceArguments(extra), errorPath);
        // The first line the service prints is its port. Reading it holds the test until the
        // service has got that far, and text that is no number gives 0, which the assertion
        // rejects.
        port = std::atoi(service->ReadLine().c_str());
        ASSERT_GT(port, 0);
        base = "http://127.0.0.1:" + std::to_string(port) + "/api/";
    }
    std::string Notes() const { return test::Sandbox::ReadFile(errorPath); }
    std::string Key() {
        std::string reply;
        EXPECT_TRUE(PostHTTP().Post(base + "getseedkey", kKeyRequest, reply));
        std::string key;
        bool result = false;
        EXPECT_TRUE(ParseKeyReply(reply, result, key));
        return key;
    }
    // Returns the raw JSON answer. An envelope the service refuses is still a successful HTTP
    // exchange, so the expectation here covers only the transport and callers compare the body.
    std::string PostSeed(const std::string& envelope) {
        std::string reply;
        EXPECT_TRUE(PostHTTP().Post(base + "postseed", envelope, reply));
        return reply;
    }

    // Keeps clients that honour the proxy variables from sending loopback requests through a proxy
    // set on the machine.
    void SetUp() override { setenv("no_proxy", "127.0.0.1,localhost", 1); }

    // The order of these members matters: both paths are built from box, so it must come first,
    // and members are destroyed in reverse, so the service object goes before the sandbox holding
    // its files.
    test::Sandbox box;
    const std::string logPath = box.Join("reports.jsonl");
    const std::string errorPath = box.Join("service.err");
    std::unique_ptr<test::ServiceProcess> service;
    int port = 0;
    std::string base;
};

TEST_F(HostileClients, RequestsPastTheLimitsAreRefusedWithTheirStatus) {
    // Short times let the slow rows finish quickly: each must end within 4 s, well above the 1.5 s
    // request time and below the 8 s budget of Exchange.
    Start({"--max-body", "65536", "--max-header", "4096", "--header-timeout", "0.5",
           "--request-timeout", "1.5"});
    const std::string big(70000, 'x');
    const std::string headers = "POST /api/postseed HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    // Each row breaks one limit. The chunk size 11170 is hexadecimal for 70000, the length of big.
    // The slow body declares 200 bytes but has only 8 + 190 = 198 to send, so it could never
    // complete. The compressed body is a single byte, so its size can't be the reason for the
    // refusal.
    const struct {
        const char* name;
        std::string head;
        std::string trickle;
        int status;
        const char* note;
    } rows[] = {
        {"body over the limit", Post("/api/postseed", big), "", 413,
         "refused 413: a body of 70000 bytes, past the limit of 65536"},
        {"chunked body over the limit",
         headers + "Transfer-Encoding: chunked\r\n\r\n11170\r\n" + big + "\r\n0\r\n\r\n", "", 413,
         "refused 413: a chunked body past the body limit"},
        {"headers past the limit", headers + "X-Big: " + std::string(5000, 'h') + "\r\n\r\n", "",
         431, "refused 431: headers past the header limit"},
        {"slow headers", headers, std::string(200, 'h'), 408,
         "refused 408: headers not complete within the header time"},
        {"slow request line", "POST /api/post", std::string(200, 's'), 408,
         "refused 408: request line not complete within the header time"},
        {"slow body", headers + "Content-Length: 200\r\n\r\n{\"seed\":", std::string(190, 'b'), 408,
         "refused 408: body not complete within the request time"},
        {"compressed body", Post("/api/postseed", "x", "Content-Encoding: gzip\r\n"), "", 415,
         "refused 415: Content-Encoding gzip"},
    };
    for (const auto& row : rows) {
        const Reply reply = Exchange(port, row.head, row.trickle);
        EXPECT_EQ(reply.Status(), row.status) << row.name << ": " << reply.bytes.substr(0, 200);
        EXPECT_TRUE(reply.closed) << row.name;
        EXPECT_NE(reply.bytes.find("Connection: close"), std::string::npos) << row.name;
        EXPECT_LT(reply.took, 4s) << row.name;
        // Three rows share status 408, so only the note tells which time limit ended the request.
        EXPECT_NE(Notes().find(row.note), std::string::npos) << row.name << "\n" << Notes();
    }
    EXPECT_EQ(Lines(logPath), 0u);
    // The service is still there for a real client.
    std::string reply;
    EXPECT_TRUE(PostHTTP().Post(base + "getthrowinterval", "{}", reply));
}

TEST_F(HostileClients, IdleConnectionsMakeRoomForARealOne) {
    // The idle time of 60 s is far above the 15 s allowed per request, so a timeout can't be what
    // frees a place among the 8.
    Start({"--max-connections", "8", "--idle-timeout", "60"});
    std::vector<int> idle;
    for (int i = 0; i < 30; ++i) {
        idle.push_back(Connect(port));
        ASSERT_GE(idle.back(), 0);
    }
    // Every real request is answered, though 30 idle ones came first: long
    // before any idle one would time out (the bound leaves room for a loaded
    // machine; a starved request waits the whole idle time).
    for (int i = 0; i < 5; ++i) {
        // Asking for close makes the service end the connection after its answer; otherwise
        // Exchange would go on reading until the connection idled out or its 30 s were spent.
        const Reply reply =
            Exchange(port, Post("/api/getthrowinterval", "{}", "Connection: close\r\n"), "", 30s);
        EXPECT_EQ(reply.Status(), 200) << i;
        EXPECT_LT(reply.took, 15s) << i;
    }
    // Idle ones were closed to make that room, and the service says so by
    // ending them. Which ones is the server's choice: the longest idle by its
    // own clock, and its threads may mark them idle in any order under load.
    std::vector<pollfd> polls;
    for (const int sock : idle) {
        polls.push_back(pollfd{sock, POLLIN, 0});
    }
    // poll returns as soon as one of the idle sockets has something to report, so 15 s is only the
    // longest wait.
    ASSERT_GE(::poll(polls.data(), polls.size(), 15000), 1);
    bool ended = false;
    for (const pollfd& p : polls) {
        char byte = 0;
        // Nothing was sent on these sockets, so a readable one should be at its end: recv giving 0
        // means the service closed it.
        if ((p.revents & POLLIN) != 0 && ::recv(p.fd, &byte, 1, 0) == 0) {
            ended = true;
        }
    }
    EXPECT_TRUE(ended);
    for (const int sock : idle) {
        ::close(sock);
    }
}

TEST_F(HostileClients, AnIdleConnectionIsClosedAfterTheIdleTime) {
    Start({"--idle-timeout", "0.5"});
    // With an empty head and trickle nothing is ever sent; Exchange only waits for the close. The
    // 5 s budget lies past the 3 s bound, so a service that never closes fails both checks.
    const Reply reply = Exchange(port, "", "", 5s);
    EXPECT_TRUE(reply.closed);
    // An idle connection ends without any answer, unlike slow headers, which get a 408.
    EXPECT_TRUE(reply.bytes.empty());
    EXPECT_GT(reply.took, 400ms);
    EXPECT_LT(reply.took, 3s);
}

TEST_F(HostileClients, EnvelopesThatAreNotFreshReportsOfAnIssuedKeyAreRefused) {
    Start({"--replay-window", "2"});
    const std::string key = Key();
    const std::string first = test::FreshEnvelope(key, 1);
    const std::string second = test::FreshEnvelope(key, 2);
    const std::string third = test::FreshEnvelope(key, 3);
    const struct {
        const char* name;
        std::string envelope;
        bool accepted;
        // A running total over all rows, so the rows depend on their order.
        size_t lines;  // report lines after it
        const char* note;
    } rows[] = {
        {"fresh report", first, true, 1, nullptr},
        {"the same envelope again", first, false, 1, "postseed: refused: a replay"},
        {"a key never issued", test::FreshEnvelope("K" + std::string(40, 'a'), 9), false, 1,
         "postseed: refused: the key was not issued by this service"},
        {"another fresh report", second, true, 2, nullptr},
        {"a third, which pushes the first out of a window of two", third, true, 3, nullptr},
        {"a replay of the second, still in the window", second, false, 3,
         "postseed: refused: a replay"},
        // The stated bound: past the window a replay is no longer recognised.
        {"a replay of the first, past the window", first, true, 4, nullptr},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(PostSeed(row.envelope),
                  row.accepted ? R"({"Result":true})" : R"({"Result":false})")
            << row.name;
        // The count is read straight after the answer, so a report must be in the log by the time
        // it is accepted.
        EXPECT_EQ(Lines(logPath), row.lines) << row.name;
        if (row.note != nullptr) {
            EXPECT_NE(Notes().find(row.note), std::string::npos) << row.name << "\n" << Notes();
        }
    }
}

TEST_F(HostileClients, AReportOfAnExpiredKeyIsRefused) {
    Start({"--key-lifetime", "1"});
    const std::string key = Key();
    const std::string envelope = test::FreshEnvelope(key, 1);
    EXPECT_EQ(PostSeed(envelope), R"({"Result":true})");
    // Well past the lifetime of 1 s. Afterwards both a new envelope of the old key and the one
    // already stored must be refused, leaving one line.
    std::this_thread::sleep_for(2100ms);
    EXPECT_EQ(PostSeed(test::FreshEnvelope(key, 2)), R"({"Result":false})");
    EXPECT_EQ(PostSeed(envelope), R"({"Result":false})");
    EXPECT_EQ(Lines(logPath), 1u);
    EXPECT_NE(Notes().find("postseed: refused: the key has expired"), std::string::npos) << Notes();
}

TEST_F(HostileClients, KeptAliveRequestsAreAnsweredWithoutDelay) {
    Start();
    // Ten requests on one connection: with Nagle's algorithm against the
    // client's delayed ACK (40 ms at the least), each after the first took
    // about 40 ms. A loaded machine may slow some of them, not every one.
    const int sock = Connect(port);
    ASSERT_GE(sock, 0);
    // HTTP/1.1 keeps a connection open unless told otherwise, so no Connection header is needed.
    const std::string request = "GET /api/getthrowinterval HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    Clock::duration fastest = Clock::duration::max();
    for (int i = 0; i < 10; ++i) {
        const auto start = Clock::now();
        ASSERT_EQ(::send(sock, request.data(), request.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(request.size()));
        std::string reply;
        // Headers and body may arrive in separate pieces, so reading goes on to the brace that
        // ends the JSON object. Stopping earlier would leave bytes to be taken for the next
        // answer.
        while (reply.find("}") == std::string::npos) {
            char buffer[1024];
            const ssize_t got = ::recv(sock, buffer, sizeof buffer, 0);
            ASSERT_GT(got, 0) << i;
            reply.append(buffer, static_cast<size_t>(got));
        }
        EXPECT_EQ(reply.find("Connection: close"), std::string::npos) << i;
        if (i > 0) {
            fastest = std::min(fastest, Clock::now() - start);
        }
    }
    // The bound sits below the 40 ms of a delayed ACK, so a single prompt answer is enough to rule
    // out a delay on every request.
    EXPECT_LT(fastest, 30ms);
    ::close(sock);
}

}  // namespace
