#include "platform/named_lock.h"

#include <windows.h>

// The lock is a named kernel mutex: it exists while a handle to it is open,
// so it vanishes with the holding process however that ends. "Global\" names
// reach across user sessions. Never waited on: its existence is the lock.

NamedLock::~NamedLock() {
    Release();
}

bool NamedLock::Acquire(const std::string& name) {
    Release();
    if (name.empty() || name.size() > MaxNameLength() || name.find('\0') != std::string::npos) {
        return false;
    }
    HANDLE mutex = CreateMutexA(nullptr, FALSE, name.c_str());
    const DWORD error = GetLastError();
    if (mutex == nullptr) {
        return false;
    }
    if (error != ERROR_SUCCESS) {
        CloseHandle(mutex);
        return false;
    }
    holder = reinterpret_cast<std::intptr_t>(mutex);
    return true;
}

void NamedLock::Release() {
    if (holder != kNone) {
        CloseHandle(reinterpret_cast<HANDLE>(holder));
        holder = kNone;
    }
}

std::size_t NamedLock::MaxNameLength() {
    return MAX_PATH;
}
