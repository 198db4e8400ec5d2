/*
 * Computes a SHA-256 digest through the Windows CryptoAPI. The constructor opens a context and a
 * hash object, Update feeds it bytes in as many calls as needed, and Finish reads the result. Any
 * refusal by the system becomes a std::runtime_error.
 */
#include "platform/sha256.h"

#include <algorithm>
#include <stdexcept>

#include "platform/windows/crypt_context.h"

// Members are destroyed in reverse order, so the hash goes before the context it was created in.
// Keep this order.
struct Sha256::State {
    CryptContext context;
    CryptHash hash;
};

namespace {

[[noreturn]] void Fail() {
    throw std::runtime_error("SHA-256 digest failed");
}

}  // namespace

Sha256::Sha256() : state(std::make_unique<State>()) {
    state->context = OpenCryptContext();
    HCRYPTHASH raw = 0;
    if (!state->context || !CryptCreateHash(state->context.get(), CALG_SHA_256, 0, 0, &raw)) {
        Fail();
    }
    state->hash = CryptHash(raw);
}

Sha256::~Sha256() = default;

void Sha256::Update(const void* bytes, size_t size) {
    const auto* data = static_cast<const BYTE*>(bytes);
    // CryptHashData takes a DWORD count.
    while (size > 0) {
        // At most 1 GiB a pass: 2.5 GiB takes three calls.
        const DWORD count = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
        if (!CryptHashData(state->hash.get(), data, count, 0)) {
            Fail();
        }
        data += count;
        size -= count;
    }
}

// Reading the value closes the hash to more data, so an Update after this throws.
Sha256Digest Sha256::Finish() {
    Sha256Digest digest{};
    DWORD length = digest.size();
    if (!CryptGetHashParam(state->hash.get(), HP_HASHVAL, digest.data(), &length, 0) ||
        length != digest.size()) {
        Fail();
    }
    return digest;
}
