// The bounds one service process keeps against heavy or hostile clients.
#pragma once

#include <chrono>
#include <cstddef>

struct ServiceLimits {
    using Duration = std::chrono::milliseconds;
    size_t maxBody = 1 << 20;        // request body bytes; more gets 413
    size_t maxHeader = 16 << 10;     // request line and headers; more gets 431
    Duration headerTimeout{2000};    // first byte of a request to the end of its headers; 408
    Duration requestTimeout{10000};  // first byte to the end of the body; 408
    Duration idleTimeout{30000};     // a kept-alive connection without a request is closed
    Duration writeTimeout{5000};     // a client that does not read its reply is dropped
    size_t maxConnections = 512;     // past this, the longest idle connection is closed
    std::chrono::seconds keyLifetime{86400};  // a status key is honoured this long
    size_t replayWindow = 1 << 18;            // accepted envelopes remembered to refuse replays
};
