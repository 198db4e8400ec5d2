/*
 * Computes the digest with a one-shot OpenSSL EVP context, which the deleter frees on return and
 * on throw alike.
 */
#include "platform/sha1.h"

#include <memory>
#include <stdexcept>

#include <openssl/evp.h>

namespace {

struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

}  // namespace

std::array<unsigned char, 20> Sha1(std::string_view bytes) {
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
    std::array<unsigned char, 20> digest{};
    unsigned int length = 0;
    // The chain stops at the first failure, so init, update and final run strictly in order and a
    // partial digest never reaches the caller.
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha1(), nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size()) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), digest.data(), &length) != 1 || length != digest.size()) {
        throw std::runtime_error("SHA-1 digest failed");
    }
    return digest;
}
