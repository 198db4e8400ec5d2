/*
 * Encrypts a report text under a key made for that text and packs key and data into one string.
 * ImportReportKey has to succeed first on the same helper, because EncryptSeed relies on the
 * public key held there. EncryptSeed then mixes the text's SHA-1 into a master key, encrypts that
 * key with RSA and the text with that key, and joins both results as Base64.
 */
#include "report/seed_crypto.h"

#include <cstdio>
#include <memory>

#include "kiln/log/logger.h"
#include "platform/report_cipher.h"
#include "platform/sha1.h"

namespace {

// Master keys are wiped when they go out of scope.
struct SecretBytes {
    // Sized once and not grown, because a reallocation would leave an unwiped copy of the key in
    // freed memory.
    std::vector<unsigned char> bytes;
    explicit SecretBytes(size_t size) : bytes(size) {}
    ~SecretBytes() { WipeBytes(bytes.data(), bytes.size()); }
};

}  // namespace

bool Sha1Digest(const wxString& text, std::array<unsigned char, 20>& digest) {
    try {
        const wxScopedCharBuffer bytes = text.utf8_str();
        digest = Sha1(std::string_view(bytes.data(), bytes.length()));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

size_t ImportReportKey(CCryptoAPIHelper& crypto, std::vector<unsigned char>& blob,
                       const char* publicKeyBase64) {
    // Cleared first and filled only after the import has succeeded, so a failed step leaves blob
    // empty.
    blob.clear();
    if (!crypto.Acquire(kReportContainer)) {
        Logger::ErrorLog("Fail to acquire context");
        return 0;
    }
    std::vector<unsigned char> decoded;
    if (publicKeyBase64 == nullptr || !FromBase64(publicKeyBase64, decoded) || decoded.empty()) {
        Logger::ErrorLog("Fail to calculate public key");
        return 0;
    }
    if (!crypto.ImportKey(decoded.data(), decoded.size())) {
        Logger::ErrorLog("Fail to import public key");
        return 0;
    }
    blob = std::move(decoded);
    return blob.size();
}

bool EncryptSeed(CCryptoAPIHelper& crypto, const wxString& text, std::string& payload,
                 const std::string& keyText, const std::string& iv) {
    SecretBytes master(32);
    if (keyText.size() != master.bytes.size()) {
        Logger::WarnLog("Fail to initialize key");
        return false;
    }
    std::copy(keyText.begin(), keyText.end(), master.bytes.begin());
    std::array<unsigned char, 20> salt{};
    if (!Sha1Digest(text, salt)) {
        Logger::WarnLog("Fail to make salt of key");
        return false;
    }
    // The 20 digest bytes fill positions 12 to 31 of the 32, so only the first 12 characters of
    // keyText survive and the master key changes with the text.
    std::copy(salt.begin(), salt.end(), master.bytes.begin() + 12);
    std::vector<unsigned char> rsaBlock;
    if (!crypto.EncryptWithPublicKey(master.bytes.data(), master.bytes.size(), rsaBlock)) {
        Logger::WarnLog("Fail to crypt key");
        return false;
    }
    std::vector<unsigned char> plaintext;
    try {
        const wxScopedCharBuffer narrow = text.utf8_str();
        plaintext.assign(narrow.data(), narrow.data() + narrow.length());
    } catch (const std::exception&) {
        Logger::WarnLog("Fail to ready for crypt data");
        return false;
    }
    if (iv.size() != 16) {
        Logger::WarnLog("Fail to ready for crypt key");
        return false;
    }
    if (!crypto.SetKeyWithIv(master.bytes.data(), master.bytes.size(),
                             reinterpret_cast<const unsigned char*>(iv.data()), iv.size())) {
        Logger::WarnLog("Fail to set crypt key");
        return false;
    }
    size_t length = CCryptoAPIHelper::GetEncryptedSize(plaintext.size());
    std::vector<unsigned char> output;
    try {
        output.resize(length);
    } catch (const std::exception&) {
        Logger::WarnLog("Fail to allocate crypt data");
        return false;
    }
    // data() of an empty vector may or may not be null, so an empty text is passed as null
    // explicitly.
    if (!crypto.Encrypt(plaintext.empty() ? nullptr : plaintext.data(), plaintext.size(),
                        output.data(), length)) {
        Logger::WarnLog("Fail to crypt");
        return false;
    }
    const std::string keyPart = ToBase64(rsaBlock.data(), rsaBlock.size());
    const std::string dataPart = ToBase64(output.data(), length);
    char prefix[16];
    // The width is a minimum: an RSA block of 256 bytes gives 344 Base64 characters and the prefix
    // "344", one of 64 bytes gives 88 and " 88" with a leading space.
    std::snprintf(prefix, sizeof prefix, "%3d", static_cast<int>(keyPart.size()));
    payload = prefix + keyPart + dataPart;
    return true;
}
