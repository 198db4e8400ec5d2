// The few socket calls that differ between POSIX and Winsock; socket.cpp
// builds the waiting loops on them once for both.
#pragma once

#include <cstddef>

#include "support/socket.h"

namespace test::socket_system {

using Handle = Socket::Handle;
constexpr Handle kNone = -1;
constexpr long kWouldBlock = -2;

Handle Listen(int& port, int backlog);
// A pending connection, or kNone.
Handle Accept(Handle listener);
// Sends what fits without waiting: the count, kWouldBlock, or -1 once the
// peer has gone (never a SIGPIPE).
long SendSome(Handle handle, const char* data, size_t size);
// The count, 0 at the peer's end, kWouldBlock or -1.
long ReceiveSome(Handle handle, char* data, size_t size);
// True once the socket is readable (or writable) within milliseconds.
bool Wait(Handle handle, bool write, int milliseconds);
// Ends both directions (the peer sees the end first), then closes.
void Close(Handle handle);

}  // namespace test::socket_system
