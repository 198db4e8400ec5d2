/*
 * Converts between bytes and Base64 text with OpenSSL's encoder and decoder.
 */
#include "platform/base64.h"

#include <openssl/evp.h>

#include <memory>

namespace {

struct EncodeCtxDeleter {
    void operator()(EVP_ENCODE_CTX* ctx) const { EVP_ENCODE_CTX_free(ctx); }
};

}  // namespace

std::string ToBase64(const unsigned char* bytes, size_t length) {
    // Four characters per started group of three bytes, plus the zero byte EVP_EncodeBlock adds: 4
    // bytes need 4 * 2 + 1 = 9. The resize below drops that zero.
    std::string text(4 * ((length + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes,
                                        static_cast<int>(length));
    text.resize(written > 0 ? static_cast<size_t>(written) : 0);
    return text;
}

bool FromBase64(const std::string& text, std::vector<unsigned char>& bytes) {
    std::unique_ptr<EVP_ENCODE_CTX, EncodeCtxDeleter> ctx(EVP_ENCODE_CTX_new());
    if (!ctx) {
        return false;
    }
    std::vector<unsigned char> out(text.size() / 4 * 3 + 3);
    int written = 0;
    int last = 0;
    EVP_DecodeInit(ctx.get());
    // The final step appends after what the update wrote and rejects an incomplete last group;
    // bytes is replaced only once both succeed.
    if (EVP_DecodeUpdate(ctx.get(), out.data(), &written,
                         reinterpret_cast<const unsigned char*>(text.data()),
                         static_cast<int>(text.size())) < 0 ||
        EVP_DecodeFinal(ctx.get(), out.data() + written, &last) != 1) {
        return false;
    }
    out.resize(static_cast<size_t>(written + last));
    bytes = std::move(out);
    return true;
}
