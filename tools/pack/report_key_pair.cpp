/*
 * Generates an RSA key with OpenSSL and hands out its two halves in different forms: the private
 * key as PEM text, the public key as a Base64 blob in the CryptoAPI layout. MakeReportKeyPair
 * makes the key once and derives both from it, so they match. OpenSSL's objects are held by
 * unique_ptr with the deleters below, which frees them when a step throws. RandomHex is
 * independent of the key and draws straight from OpenSSL's random generator.
 */
#include "tools/pack/report_key_pair.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include "platform/base64.h"

namespace {

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct BioDeleter {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct NumberDeleter {
    void operator()(BIGNUM* number) const { BN_free(number); }
};

[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error("cannot make the report key pair: " + what);
}

// Least significant byte first, whatever the machine's own order: 65537 (0x00010001) is appended
// as 01 00 01 00.
void AppendLe32(std::vector<unsigned char>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
    }
}

// Blob type 6 (public key), version 2, CALG_RSA_KEYX, "RSA1", the bit
// length, the exponent, then the modulus least-significant byte first.
std::string PublicKeyBlob(const EVP_PKEY* key, int bits) {
    // Must start as null: OpenSSL then allocates the number itself, and the caller has to free it,
    // which modulus does.
    BIGNUM* raw = nullptr;
    if (EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &raw) != 1) {
        Fail("no modulus");
    }
    const std::unique_ptr<BIGNUM, NumberDeleter> modulus(raw);
    std::vector<unsigned char> blob = {6, 2, 0, 0};
    AppendLe32(blob, 0xA400);
    blob.insert(blob.end(), {'R', 'S', 'A', '1'});
    AppendLe32(blob, static_cast<uint32_t>(bits));
    // The exponent is written as a constant, not read from the key; it holds because EVP_RSA_gen
    // uses 65537.
    AppendLe32(blob, 65537);
    // For 2048 bits this is 256 bytes, and the whole blob is 20 + 256 = 276. If bits is not a
    // multiple of 8 the division rounds down, the modulus does not fit and the call below fails.
    std::vector<unsigned char> bytes(static_cast<size_t>(bits) / 8);
    if (BN_bn2lebinpad(modulus.get(), bytes.data(), static_cast<int>(bytes.size())) < 0) {
        Fail("the modulus does not fit");
    }
    blob.insert(blob.end(), bytes.begin(), bytes.end());
    return ToBase64(blob.data(), blob.size());
}

}  // namespace

ReportKeyPair MakeReportKeyPair(int bits) {
    const std::unique_ptr<EVP_PKEY, KeyDeleter> key(EVP_RSA_gen(static_cast<unsigned int>(bits)));
    if (!key) {
        Fail("RSA key generation failed");
    }
    const std::unique_ptr<BIO, BioDeleter> pem(BIO_new(BIO_s_secmem()));
    // The null cipher and password arguments make OpenSSL write the key unencrypted.
    if (!pem || PEM_write_bio_PrivateKey(pem.get(), key.get(), nullptr, nullptr, 0, nullptr,
                                         nullptr) != 1) {
        Fail("the private key cannot be written");
    }
    char* text = nullptr;
    const long length = BIO_get_mem_data(pem.get(), &text);
    ReportKeyPair pair;
    // text points into the BIO's own buffer and has no terminating zero, so it is copied by length
    // while pem is alive.
    pair.privateKeyPem.assign(text, static_cast<size_t>(length));
    pair.publicKeyBlob = PublicKeyBlob(key.get(), bits);
    return pair;
}

std::string RandomHex(int count) {
    std::vector<unsigned char> bytes(static_cast<size_t>(count));
    if (RAND_bytes(bytes.data(), count) != 1) {
        throw std::runtime_error("the random generator failed");
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : bytes) {
        // High half first: the byte 0xA7 becomes "a7".
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}
