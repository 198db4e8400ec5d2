// A kept-alive client of a report service under test: status keys, fresh
// envelopes and their replies.
#pragma once

#include <string>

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

}  // namespace test
