#include "platform/named_lock.h"

#include <cstddef>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

NamedLock::~NamedLock() {
    Release();
}

std::size_t NamedLock::MaxNameLength() {
    // The leading NUL of an abstract address takes one byte of sun_path.
    return sizeof(sockaddr_un::sun_path) - 1;
}

bool NamedLock::Acquire(const std::string& name) {
    Release();
    // An embedded NUL would make two different names the same address.
    if (name.empty() || name.size() > MaxNameLength() || name.find('\0') != std::string::npos) {
        return false;
    }
    const int socketFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socketFd < 0) {
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (bind(socketFd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        close(socketFd);
        return false;
    }
    holder = socketFd;
    return true;
}

void NamedLock::Release() {
    if (holder != kNone) {
        close(static_cast<int>(holder));
        holder = kNone;
    }
}
