/*
 * Opens encrypted report envelopes with an RSA private key and checks what they contain.
 * LoadPrivateKey has to succeed first; until then Decrypt fails and DeriveSecret returns an empty
 * string. Decrypt splits the payload into a length prefix, an RSA block and the cipher text with
 * its MAC, gets the master key through DecryptMasterKey and derives the cipher and MAC keys from
 * it. CheckReportNonce stands apart: it works on the parsed JSON and needs no key.
 */
#include "tools/report_service/report_decryptor.h"

#include <openssl/crypto.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

#include "report/crypto_api_helper.h"
#include "report/report_messages.h"
#include "report/seed_crypto.h"

namespace {

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
struct PkeyCtxDeleter {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
struct CipherCtxDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

constexpr size_t kMacLength = 20;

// "encryption" gives 11 bytes. The zero takes part in the key derivation, so leaving it out would
// change the input from which both keys are derived.
std::vector<unsigned char> Label(const char* text) {
    // Labels include their terminating zero.
    return std::vector<unsigned char>(text, text + std::char_traits<char>::length(text) + 1);
}

}  // namespace

ReportDecryptor::ReportDecryptor(std::string iv) : iv(std::move(iv)) {}

// An earlier key is replaced only once the new file has proved to hold an RSA key; a failed call
// leaves it in place. With no callback given, OpenSSL asks for the passphrase of an encrypted PEM
// file on the terminal.
bool ReportDecryptor::LoadPrivateKey(const std::string& pemPath, std::string& error) {
    std::unique_ptr<FILE, FileCloser> file(std::fopen(pemPath.c_str(), "rb"));
    if (!file) {
        error = "cannot open private key " + pemPath;
        return false;
    }
    EVP_PKEY* key = PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr);
    if (key == nullptr || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
        EVP_PKEY_free(key);
        error = "no RSA private key in " + pemPath;
        return false;
    }
    privateKey.reset(key, PkeyDeleter());
    return true;
}

bool ReportDecryptor::DecryptMasterKey(const std::string& base64Block, std::string& master,
                                       std::string& error) const {
    if (!privateKey) {
        error = "no private key loaded";
        return false;
    }
    std::vector<unsigned char> block;
    if (!FromBase64(base64Block, block) || block.empty()) {
        error = "key block is not Base64";
        return false;
    }
    // The block arrives with its lowest byte first, while OpenSSL expects the highest byte first.
    std::reverse(block.begin(), block.end());
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter> ctx(
        EVP_PKEY_CTX_new_from_pkey(nullptr, privateKey.get(), nullptr));
    // The first EVP_PKEY_decrypt call has no output buffer and only reports the largest size
    // needed. The second writes the key and sets size to its real length, which must be 32.
    size_t size = 0;
    if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_decrypt(ctx.get(), nullptr, &size, block.data(), block.size()) != 1) {
        error = "key block does not decrypt";
        return false;
    }
    std::vector<unsigned char> out(size);
    if (EVP_PKEY_decrypt(ctx.get(), out.data(), &size, block.data(), block.size()) != 1 ||
        size != 32) {
        error = "key block does not decrypt to a 32-byte master key";
        return false;
    }
    master.assign(out.begin(), out.begin() + 32);
    OPENSSL_cleanse(out.data(), out.size());
    return true;
}

bool ReportDecryptor::Decrypt(const std::string& payload, std::string& plaintext,
                              std::string& error, std::string* mac) const {
    if (payload.size() < 3) {
        error = "payload too short";
        return false;
    }
    const std::string prefix = payload.substr(0, 3);
    size_t keyLength = 0;
    // The length may be padded with spaces on the left: " 88" gives 88, and "344" gives 344, the
    // Base64 length of a 256-byte RSA block. A space after a nonzero digit is refused, as in "4
    // 4".
    for (char c : prefix) {
        if (std::isdigit(static_cast<unsigned char>(c))) {
            keyLength = keyLength * 10 + static_cast<size_t>(c - '0');
        } else if (c != ' ' || keyLength != 0) {
            error = "payload length prefix is not a number";
            return false;
        }
    }
    if (keyLength == 0 || payload.size() < 3 + keyLength) {
        error = "payload shorter than its length prefix";
        return false;
    }
    std::string master;
    if (!DecryptMasterKey(payload.substr(3, keyLength), master, error)) {
        return false;
    }
    std::vector<unsigned char> data;
    // The least accepted is one cipher block and the MAC, 36 bytes. 52 bytes pass as two blocks
    // and the MAC; 60 leave 40 for the cipher text, not a multiple of 16, and are refused.
    if (!FromBase64(payload.substr(3 + keyLength), data) || data.size() < 16 + kMacLength ||
        (data.size() - kMacLength) % 16 != 0) {
        error = "cipher text is not Base64 of whole blocks and a MAC";
        return false;
    }
    const auto* masterBytes = reinterpret_cast<const unsigned char*>(master.data());
    const auto encryption = Label("encryption");
    const auto authentication = Label("authentication");
    const auto encryptionKey =
        DeriveReportKey(masterBytes, master.size(), encryption.data(), encryption.size());
    const auto authenticationKey =
        DeriveReportKey(masterBytes, master.size(), authentication.data(), authentication.size());
    OPENSSL_cleanse(master.data(), master.size());
    // The constructor stores an IV of any length, so it is checked here: the cipher reads 16 bytes
    // from iv.data() however short the string is.
    if (iv.size() != 16 || encryptionKey.size() != 32 || authenticationKey.size() != 32) {
        error = "bad key material";
        return false;
    }
    const size_t cipherLength = data.size() - kMacLength;
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter> ctx(EVP_CIPHER_CTX_new());
    // The spare block is there because EVP_DecryptUpdate may write up to a block more than it is
    // given. The resize below then drops the padding: 32 cipher bytes that hold 20 of text give 16
    // in written and 4 in last.
    std::string text(cipherLength + 16, '\0');
    auto* out = reinterpret_cast<unsigned char*>(text.data());
    int written = 0;
    int last = 0;
    if (!ctx ||
        EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, encryptionKey.data(),
                           reinterpret_cast<const unsigned char*>(iv.data())) != 1 ||
        EVP_DecryptUpdate(ctx.get(), out, &written, data.data(), static_cast<int>(cipherLength)) !=
            1 ||
        EVP_DecryptFinal_ex(ctx.get(), out + written, &last) != 1) {
        error = "cipher text does not decrypt";
        return false;
    }
    text.resize(static_cast<size_t>(written + last));
    unsigned char computed[EVP_MAX_MD_SIZE];
    unsigned int macLength = 0;
    // The MAC covers the plain text, so it can be checked only after decryption. plaintext and mac
    // are assigned once it matches, and a failed call leaves both as they were. CRYPTO_memcmp
    // takes the same time wherever the first difference lies.
    if (HMAC(EVP_sha1(), authenticationKey.data(), static_cast<int>(authenticationKey.size()),
             reinterpret_cast<const unsigned char*>(text.data()), text.size(), computed,
             &macLength) == nullptr ||
        macLength != kMacLength ||
        CRYPTO_memcmp(computed, data.data() + cipherLength, kMacLength) != 0) {
        error = "MAC does not match";
        return false;
    }
    plaintext = std::move(text);
    if (mac != nullptr) {
        mac->assign(reinterpret_cast<const char*>(computed), kMacLength);
    }
    return true;
}

// Computes HMAC-SHA256 of the label, keyed with the DER form of the private key, so the same key
// and label give the same 32 bytes after a restart with nothing stored. Callers must check for an
// empty result, which means that no key is loaded or that it could not be encoded.
std::string ReportDecryptor::DeriveSecret(const std::string& label) const {
    if (!privateKey) {
        return std::string();
    }
    unsigned char* der = nullptr;
    const int length = i2d_PrivateKey(privateKey.get(), &der);
    if (length <= 0) {
        return std::string();
    }
    unsigned char digest[SHA256_DIGEST_LENGTH];
    HMAC(EVP_sha256(), der, length, reinterpret_cast<const unsigned char*>(label.data()),
         label.size(), digest, nullptr);
    OPENSSL_clear_free(der, static_cast<size_t>(length));
    std::string secret(reinterpret_cast<const char*>(digest), sizeof digest);
    OPENSSL_cleanse(digest, sizeof digest);
    return secret;
}

bool CheckReportNonce(const Json::Value& report, long multiplier, long modulus,
                      std::string& error) {
    if (!report.isObject() || !report["ActionInfo"].isObject()) {
        error = "report has no ActionInfo";
        return false;
    }
    const Json::Value& info = report["ActionInfo"];
    if (!info["RequestDateTime"].isString() || !info["Description"].isString()) {
        error = "ActionInfo lacks RequestDateTime or Description";
        return false;
    }
    const std::string stamp = info["RequestDateTime"].asString();
    // "yy-mm-dd HH:MM:SS.mmm"
    int fields[7] = {};
    char tail = 0;
    // The final %c is filled only when something follows the milliseconds, so a count of exactly 7
    // means that the stamp was used to its end.
    if (stamp.size() != 21 ||
        std::sscanf(stamp.c_str(), "%2d-%2d-%2d %2d:%2d:%2d.%3d%c", &fields[0], &fields[1],
                    &fields[2], &fields[3], &fields[4], &fields[5], &fields[6], &tail) != 7) {
        error = "RequestDateTime is not a time stamp: " + stamp;
        return false;
    }
    // Of the stamp, only the milliseconds enter the nonce: one ending in .123 passes 123 to
    // MakeNonce.
    const std::string expected = MakeNonce(fields[6], multiplier, modulus);
    if (info["Description"].asString() != expected) {
        error = "Description " + info["Description"].asString() + " is not the nonce " + expected;
        return false;
    }
    return true;
}
