#include "platform/sha256.h"

#include <stdexcept>

#include <openssl/evp.h>

struct Sha256::State {
    struct Deleter {
        void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
    };
    std::unique_ptr<EVP_MD_CTX, Deleter> ctx{EVP_MD_CTX_new()};
};

namespace {

[[noreturn]] void Fail() {
    throw std::runtime_error("SHA-256 digest failed");
}

}  // namespace

Sha256::Sha256() : state(std::make_unique<State>()) {
    if (!state->ctx || EVP_DigestInit_ex(state->ctx.get(), EVP_sha256(), nullptr) != 1) {
        Fail();
    }
}

Sha256::~Sha256() = default;

void Sha256::Update(const void* bytes, size_t size) {
    if (EVP_DigestUpdate(state->ctx.get(), bytes, size) != 1) {
        Fail();
    }
}

Sha256Digest Sha256::Finish() {
    Sha256Digest digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(state->ctx.get(), digest.data(), &length) != 1 ||
        length != digest.size()) {
        Fail();
    }
    return digest;
}
