// A kept-alive client of a report service under test: status keys, fresh
// envelopes and their replies.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "report/report_messages.h"
#include "test_envelope.h"

namespace test {

class ServiceClient {
  public:
    enum class Reply { Accepted, Refused, None };

    explicit ServiceClient(int port) : client("127.0.0.1", port) {
        client.set_keep_alive(true);
        client.set_tcp_nodelay(true);
        client.set_read_timeout(20);
    }
    // A fresh status key, "" when none came.
    std::string Key() {
        const auto reply = client.Post("/getseedkey", kKeyRequest, "application/json");
        bool issued = false;
        std::string key;
        return reply && reply->status == 200 && ParseKeyReply(reply->body, issued, key) && issued
                   ? key
                   : std::string();
    }
    Reply Post(const std::string& endpoint, const std::string& envelope) {
        const auto reply = client.Post(("/" + endpoint).c_str(), envelope, "application/json");
        if (!reply || reply->status != 200) {
            return Reply::None;
        }
        return reply->body == R"({"Result":true})" ? Reply::Accepted : Reply::Refused;
    }

  private:
    httplib::Client client;
};

// Sends fresh transfer reports from several clients until told to stop (or a bound
// is reached), keeping what each reply said about every envelope.
class Load {
  public:
    // pause: between two envelopes of a client.
    Load(int port, int clients, int most,
         std::chrono::milliseconds pause = std::chrono::milliseconds(0)) {
        for (int i = 0; i < clients; ++i) {
            threads.emplace_back([this, port, i, most, pause] {
                ServiceClient client(port);
                const std::string key = client.Key();
                for (int n = 0; n < most && !stopping && !key.empty(); ++n) {
                    // Each envelope's "DownloadByte" is its own: a row tells which it is.
                    const std::string envelope = FreshEnvelope(key, Bytes(i, n));
                    const ServiceClient::Reply reply = client.Post("postseed", envelope);
                    std::lock_guard<std::mutex> lock(guard);
                    if (reply == ServiceClient::Reply::Accepted) {
                        acceptedBytes.push_back(Bytes(i, n));
                    }
                    (reply == ServiceClient::Reply::Accepted  ? accepted
                     : reply == ServiceClient::Reply::Refused ? refused
                                                              : unanswered)
                        .push_back(envelope);
                    std::this_thread::sleep_for(pause);
                }
            });
        }
    }
    ~Load() { Stop(); }
    void Stop() {
        stopping = true;
        for (std::thread& thread : threads) {
            if (thread.joinable()) {
                thread.join();
            }
        }
    }

    static long long Bytes(int client, int n) { return client * 1000000LL + n; }
    // While clients run.
    size_t AcceptedCount() {
        std::lock_guard<std::mutex> lock(guard);
        return accepted.size();
    }

    std::vector<std::string> accepted, refused, unanswered;
    std::vector<long long> acceptedBytes;

  private:
    std::atomic<bool> stopping{false};
    std::mutex guard;
    std::vector<std::thread> threads;
};

}  // namespace test
