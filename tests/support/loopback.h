// A listening TCP socket on 127.0.0.1 for raw test servers.
#pragma once

namespace test {

// Binds 127.0.0.1 on a free port and listens; returns the descriptor
// (close-on-exec) and sets port, or -1 on failure.
int ListenLoopback(int& port, int backlog = 16);

}  // namespace test
