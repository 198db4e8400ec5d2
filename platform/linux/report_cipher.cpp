/*
 * Implements the report encryption primitives on OpenSSL's EVP layer. Open checks that the library
 * and the needed algorithms are there before it creates an object. ImportPublicKey then turns a
 * little-endian key blob into an EVP_PKEY held in State, which EncryptWithPublicKey needs; the AES
 * and HMAC methods take their key as an argument and don't touch State. OpenSSL objects sit in
 * unique_ptr with the deleters below, so early returns free them. Failures are reported as false,
 * and output arguments are written only after the last step has succeeded.
 */
#include "platform/report_cipher.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <climits>

namespace {

struct PkeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyCtxDeleter {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
struct CipherCtxDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
struct BnDeleter {
    void operator()(BIGNUM* bn) const { BN_free(bn); }
};
struct ParamBldDeleter {
    void operator()(OSSL_PARAM_BLD* bld) const { OSSL_PARAM_BLD_free(bld); }
};
struct ParamDeleter {
    void operator()(OSSL_PARAM* params) const { OSSL_PARAM_free(params); }
};

// The modulus starts after this many bytes; the bit length is read at offset 12 and the exponent
// at offset 16.
constexpr size_t kBlobHeader = 20;

// Assembles the value byte by byte, so neither the alignment of bytes nor the machine's byte order
// matters: 01 00 01 00 gives 65537.
uint32_t ReadLe32(const unsigned char* bytes) {
    return uint32_t{bytes[0]} | (uint32_t{bytes[1]} << 8) | (uint32_t{bytes[2]} << 16) |
           (uint32_t{bytes[3]} << 24);
}

}  // namespace

struct ReportCipher::State {
    std::unique_ptr<EVP_PKEY, PkeyDeleter> publicKey;
    size_t keyBytes = 0;
};

ReportCipher::ReportCipher(std::unique_ptr<State> state) : state(std::move(state)) {}

ReportCipher::~ReportCipher() = default;

std::unique_ptr<ReportCipher> ReportCipher::Open() {
    if (OPENSSL_init_crypto(0, nullptr) != 1 || EVP_sha1() == nullptr ||
        EVP_aes_256_cbc() == nullptr) {
        return nullptr;
    }
    return std::unique_ptr<ReportCipher>(new ReportCipher(std::make_unique<State>()));
}

bool ReportCipher::ImportPublicKey(const unsigned char* blob, size_t length) {
    // The old key goes first, so a failed import leaves no key and a size of 0.
    state->publicKey.reset();
    state->keyBytes = 0;
    if (blob == nullptr || length <= kBlobHeader) {
        return false;
    }
    const uint32_t bits = ReadLe32(blob + 12);
    std::vector<unsigned char> modulus(blob + kBlobHeader, blob + length);
    // The blob stores the modulus least significant byte first, while BN_bin2bn reads the most
    // significant byte first.
    std::reverse(modulus.begin(), modulus.end());
    std::unique_ptr<BIGNUM, BnDeleter> n(
        BN_bin2bn(modulus.data(), static_cast<int>(modulus.size()), nullptr));
    std::unique_ptr<BIGNUM, BnDeleter> e(BN_new());
    std::unique_ptr<OSSL_PARAM_BLD, ParamBldDeleter> build(OSSL_PARAM_BLD_new());
    // The bit count must match the header exactly, so a truncated modulus or one with leading zero
    // bits is refused. This also ties keyBytes, computed from the header, to the real key.
    if (!n || !e || !build || BN_set_word(e.get(), ReadLe32(blob + 16)) != 1 ||
        BN_num_bits(n.get()) != static_cast<int>(bits) ||
        OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) != 1 ||
        OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) != 1) {
        return false;
    }
    // The builder refers to n and e until this call, so both must still be alive here.
    std::unique_ptr<OSSL_PARAM, ParamDeleter> params(OSSL_PARAM_BLD_to_param(build.get()));
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter> ctx(
        EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* key = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
        return false;
    }
    // EVP_PKEY_fromdata hands over ownership of the raw pointer, and State frees it from here on.
    state->publicKey.reset(key);
    // 2048 bits give 256 bytes; the division rounds down when bits is not a multiple of 8.
    state->keyBytes = bits / 8;
    return true;
}

bool ReportCipher::HasPublicKey() const {
    return state->publicKey != nullptr;
}

size_t ReportCipher::PublicKeyBytes() const {
    return state->keyBytes;
}

bool ReportCipher::EncryptWithPublicKey(const unsigned char* data, size_t length,
                                        std::vector<unsigned char>& block) {
    if (!state->publicKey || data == nullptr) {
        return false;
    }
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter> ctx(
        EVP_PKEY_CTX_new_from_pkey(nullptr, state->publicKey.get(), nullptr));
    size_t size = 0;
    // With a null output buffer EVP_PKEY_encrypt only reports the largest size the result may
    // need, which sizes the buffer for the real call.
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_encrypt(ctx.get(), nullptr, &size, data, length) != 1) {
        return false;
    }
    std::vector<unsigned char> out(size);
    if (EVP_PKEY_encrypt(ctx.get(), out.data(), &size, data, length) != 1) {
        return false;
    }
    // The second call has set size to the number of bytes actually written.
    out.resize(size);
    // OpenSSL returns the block most significant byte first; callers get the reverse order.
    std::reverse(out.begin(), out.end());
    block = std::move(out);
    return true;
}

bool ReportCipher::AesCbcEncrypt(const std::vector<unsigned char>& key,
                                 const std::array<unsigned char, 16>& iv, const unsigned char* data,
                                 size_t length, std::vector<unsigned char>& out) {
    // The upper limit keeps length and the padded total within int, the type OpenSSL uses for
    // these counts.
    if (key.size() != 32 || (data == nullptr && length != 0) ||
        length > static_cast<size_t>(INT_MAX - 32)) {
        return false;
    }
    // PKCS #7 always adds 1 to 16 bytes: 0 or 15 bytes of input give 16, and 16 give 32.
    std::vector<unsigned char> cipher(length / 16 * 16 + 16);
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter> ctx(EVP_CIPHER_CTX_new());
    int written = 0;
    int last = 0;
    if (!ctx ||
        EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv.data()) != 1 ||
        EVP_EncryptUpdate(ctx.get(), cipher.data(), &written, data, static_cast<int>(length)) !=
            1 ||
        EVP_EncryptFinal_ex(ctx.get(), cipher.data() + written, &last) != 1 ||
        static_cast<size_t>(written + last) != cipher.size()) {
        return false;
    }
    out = std::move(cipher);
    return true;
}

bool ReportCipher::HmacSha1(const std::vector<unsigned char>& key, const unsigned char* data,
                            size_t length, std::array<unsigned char, 20>& mac) {
    // HMAC may write up to EVP_MAX_MD_SIZE bytes, so it gets a full-size buffer and the 20 bytes
    // are copied out once the length is confirmed.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), data, length, digest,
             &digestLength) == nullptr ||
        digestLength != mac.size()) {
        return false;
    }
    std::copy(digest, digest + mac.size(), mac.begin());
    return true;
}

void WipeBytes(void* data, size_t length) {
    OPENSSL_cleanse(data, length);
}
