// Owners for CryptoAPI handles of the Enhanced RSA and AES provider.
// CryptoAPI handles are integers, not pointers, hence a small owner of our own.
#pragma once

#include <windows.h>

#include <wincrypt.h>

#include <utility>

template <typename Handle, typename Free>
class CryptHandle {
  public:
    CryptHandle() = default;
    explicit CryptHandle(Handle handle) : handle(handle) {}
    ~CryptHandle() { reset(); }
    CryptHandle(CryptHandle&& other) noexcept : handle(std::exchange(other.handle, 0)) {}
    CryptHandle& operator=(CryptHandle&& other) noexcept {
        if (this != &other) {
            reset(std::exchange(other.handle, 0));
        }
        return *this;
    }
    Handle get() const { return handle; }
    explicit operator bool() const { return handle != 0; }
    void reset(Handle other = 0) {
        if (handle != 0) {
            Free()(handle);
        }
        handle = other;
    }

  private:
    Handle handle = 0;
};

struct FreeCryptContext {
    void operator()(HCRYPTPROV provider) const { CryptReleaseContext(provider, 0); }
};
struct FreeCryptKey {
    void operator()(HCRYPTKEY key) const { CryptDestroyKey(key); }
};
struct FreeCryptHash {
    void operator()(HCRYPTHASH hash) const { CryptDestroyHash(hash); }
};
using CryptContext = CryptHandle<HCRYPTPROV, FreeCryptContext>;
using CryptKey = CryptHandle<HCRYPTKEY, FreeCryptKey>;
using CryptHash = CryptHandle<HCRYPTHASH, FreeCryptHash>;

// A context without a key container; empty when the provider is missing.
CryptContext OpenCryptContext();
