// Load for bench/report-service.sh: many clients posting encrypted reports to
// tidewell-report-service over raw sockets, with latency per request.
//
//   tidewell_report_load PORT MODE CLIENTS SECONDS [IDLE]
//       MODE keep: each client keeps one connection; new: one connection per
//       request. Half the envelopes are fresh reports (accepted), half are
//       copies with a flipped MAC (refused). IDLE more connections are held
//       open meanwhile, half silent and half trickling a header byte every
//       half second (reopened whenever the service closes them).
//   tidewell_report_load PORT reports COUNT
//       posts COUNT fresh reports over 16 kept-alive connections.
//
// Prints "key=value" figures on one line; exit code 1 when a reply was wrong
// (an accepted envelope refused, a refused one accepted, a failed exchange).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "report/report_messages.h"
#include "report/seed_crypto.h"
#include "tests/report/test_keys.h"

namespace {

using Clock = std::chrono::steady_clock;
int port = 0;

int Connect() {
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(sock);
        return -1;
    }
    const int on = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return sock;
}

// One request and its reply on sock; the reply body, or "" on failure.
// closed is set when the service ends the connection after the reply.
std::string Exchange(int sock, const std::string& path, const std::string& body, bool& closed) {
    const std::string request = "POST " + path +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                                "Content-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
    if (::send(sock, request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size())) {
        return "";
    }
    std::string reply;
    char buffer[4096];
    size_t headerEnd = std::string::npos;
    size_t length = 0;
    for (;;) {
        pollfd entry{sock, POLLIN, 0};
        if (::poll(&entry, 1, 10000) <= 0) {
            return "";
        }
        const ssize_t got = ::recv(sock, buffer, sizeof buffer, 0);
        if (got <= 0) {
            return "";
        }
        reply.append(buffer, static_cast<size_t>(got));
        if (headerEnd == std::string::npos) {
            headerEnd = reply.find("\r\n\r\n");
            if (headerEnd == std::string::npos) {
                continue;
            }
            const size_t at = reply.find("Content-Length: ");
            length = at < headerEnd ? std::strtoul(reply.c_str() + at + 16, nullptr, 10) : 0;
            closed = reply.find("Connection: close") < headerEnd;
        }
        if (reply.size() >= headerEnd + 4 + length) {
            return reply.substr(headerEnd + 4, length);
        }
    }
}

std::string Key() {
    const int sock = Connect();
    bool closed = false;
    const std::string reply =
        sock < 0 ? "" : Exchange(sock, "/api/getseedkey", kKeyRequest, closed);
    ::close(sock);
    const size_t at = reply.find("\"Key\":\"");
    return at == std::string::npos ? "" : reply.substr(at + 7, 41);
}

// Fresh transfer reports of one key, each with its own byte count.
class Reports {
  public:
    Reports() : key(Key()) {
        blob.clear();
        ImportReportKey(crypto, blob, test::kReportPublicKey);
    }
    bool Valid() const { return !key.empty(); }
    std::string Next() {
        ActionInfoData info;
        info.Key = key;
        info.ContectGroupCode = "bench";
        info.FileURL = "http://127.0.0.1/bench.zip";
        const TimeStamp stamp =
            MakeTimeStamp(LocalNow(), test::kNonceMultiplier, test::kNonceModulus);
        info.RequestDateTime = stamp.stamp;
        info.Description = stamp.nonce;
        TransferSeed seed;
        seed.DownloadByte = ++count;
        seed.BPS = 1000000;
        std::string payload;
        EncryptSeed(crypto, wxString::FromUTF8(BuildTransferReport(info, seed)), payload,
                    test::kReportKeyText, test::kReportIv);
        return BuildSeedEnvelope(payload);
    }

  private:
    std::string key;
    CCryptoAPIHelper crypto;
    std::vector<unsigned char> blob;
    long long count = 0;
};

std::string Tampered(std::string envelope) {
    // The last Base64 characters before the closing quote belong to the MAC.
    const size_t quote = envelope.rfind('"');
    char& c = envelope[quote - 3];
    c = c == 'A' ? 'B' : 'A';
    return envelope;
}

struct Tally {
    std::mutex guard;
    std::vector<float> latencies;  // microseconds
    long accepted = 0;
    long refused = 0;
    long wrong = 0;
};

void Client(bool keepAlive, Clock::time_point end, Tally& tally) {
    Reports reports;
    if (!reports.Valid()) {
        std::lock_guard<std::mutex> lock(tally.guard);
        ++tally.wrong;
        return;
    }
    // Made before the clock runs, so that the client's own encryption is
    // mostly outside the figures.
    std::vector<std::string> ready(400);
    for (std::string& envelope : ready) {
        envelope = reports.Next();
    }
    const std::string refusedOne = Tampered(reports.Next());
    std::vector<float> latencies;
    long accepted = 0, refused = 0, wrong = 0;
    int sock = -1;
    size_t used = 0;
    for (long i = 0; Clock::now() < end; ++i) {
        const bool fresh = i % 2 == 0;
        const std::string body = !fresh                ? refusedOne
                                 : used < ready.size() ? std::move(ready[used++])
                                                       : reports.Next();
        const auto start = Clock::now();
        if (sock < 0) {
            sock = Connect();
        }
        bool closed = !keepAlive;
        const std::string reply = sock < 0 ? "" : Exchange(sock, "/api/postseed", body, closed);
        latencies.push_back(std::chrono::duration<float, std::micro>(Clock::now() - start).count());
        if (reply == (fresh ? R"({"Result":true})" : R"({"Result":false})")) {
            ++(fresh ? accepted : refused);
        } else {
            ++wrong;
        }
        if (closed || reply.empty() || !keepAlive) {
            ::close(sock);
            sock = -1;
        }
    }
    if (sock >= 0) {
        ::close(sock);
    }
    std::lock_guard<std::mutex> lock(tally.guard);
    tally.latencies.insert(tally.latencies.end(), latencies.begin(), latencies.end());
    tally.accepted += accepted;
    tally.refused += refused;
    tally.wrong += wrong;
}

// Keeps one connection open until end: silent, or trickling a request's headers.
void Holder(bool slow, Clock::time_point end, std::atomic<long>& reopened) {
    int sock = -1;
    while (Clock::now() < end) {
        if (sock < 0) {
            sock = Connect();
            if (sock >= 0 && slow) {
                const char start[] = "POST /api/postseed HTTP/1.1\r\n";
                ::send(sock, start, sizeof start - 1, MSG_NOSIGNAL);
            }
        }
        pollfd entry{sock, POLLIN, 0};
        ::poll(&entry, 1, 500);
        char buffer[512];
        if ((entry.revents & (POLLIN | POLLHUP | POLLERR)) != 0 &&
            ::recv(sock, buffer, sizeof buffer, MSG_DONTWAIT) >= 0) {
            ::close(sock);
            sock = -1;
            ++reopened;
            continue;
        }
        if (slow && ::send(sock, "X", 1, MSG_NOSIGNAL) != 1) {
            ::close(sock);
            sock = -1;
        }
    }
    if (sock >= 0) {
        ::close(sock);
    }
}

float Percentile(std::vector<float>& values, double share) {
    if (values.empty()) {
        return 0;
    }
    const size_t at = std::min(values.size() - 1, static_cast<size_t>(share * values.size()));
    std::nth_element(values.begin(), values.begin() + static_cast<long>(at), values.end());
    return values[at];
}

int Load(bool keepAlive, int clients, int seconds, int idle) {
    Tally tally;
    std::atomic<long> reopened{0};
    // Clients prepare for a few seconds; the clock of the run starts after.
    const auto start = Clock::now() + std::chrono::seconds(3);
    const auto end = start + std::chrono::seconds(seconds);
    std::vector<std::thread> threads;
    for (int i = 0; i < idle; ++i) {
        threads.emplace_back(Holder, i % 2 == 1, end, std::ref(reopened));
    }
    std::vector<std::thread> workers;
    for (int i = 0; i < clients; ++i) {
        workers.emplace_back([&, keepAlive] {
            std::this_thread::sleep_until(start - std::chrono::milliseconds(2500));
            Client(keepAlive, end, tally);
        });
    }
    for (std::thread& thread : workers) {
        thread.join();
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    const double total = static_cast<double>(tally.latencies.size());
    const float p50 = Percentile(tally.latencies, 0.50);
    const float p99 = Percentile(tally.latencies, 0.99);
    const float worst = tally.latencies.empty()
                            ? 0
                            : *std::max_element(tally.latencies.begin(), tally.latencies.end());
    // Clients begin sending a little after start (their envelopes are made
    // first); the rate counts the whole window, so it errs low.
    std::printf(
        "requests=%.0f rps=%.0f p50_ms=%.2f p99_ms=%.2f max_ms=%.1f accepted=%ld refused=%ld "
        "wrong=%ld idle_reopened=%ld\n",
        total, total / (seconds + 0.5), p50 / 1000, p99 / 1000, worst / 1000, tally.accepted,
        tally.refused, tally.wrong, reopened.load());
    return tally.wrong == 0 ? 0 : 1;
}

int Post(long count) {
    std::atomic<long> next{0};
    std::atomic<long> wrong{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; ++i) {
        threads.emplace_back([&] {
            Reports reports;
            int sock = Connect();
            while (next++ < count) {
                bool closed = false;
                if (sock < 0 || Exchange(sock, "/api/postseed", reports.Next(), closed) !=
                                    R"({"Result":true})") {
                    ++wrong;
                }
                if (closed) {
                    ::close(sock);
                    sock = Connect();
                }
            }
            ::close(sock);
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::printf("posted=%ld wrong=%ld\n", count, wrong.load());
    return wrong == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s PORT keep|new CLIENTS SECONDS [IDLE] | PORT reports N\n",
                     argv[0]);
        return 2;
    }
    port = std::atoi(argv[1]);
    const std::string mode = argv[2];
    if (mode == "reports") {
        return Post(std::atol(argv[3]));
    }
    if (argc < 5 || (mode != "keep" && mode != "new")) {
        return 2;
    }
    return Load(mode == "keep", std::atoi(argv[3]), std::atoi(argv[4]),
                argc > 5 ? std::atoi(argv[5]) : 0);
}
