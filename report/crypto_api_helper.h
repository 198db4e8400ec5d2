// Report encryption primitives: an RSA public key from a PUBLICKEYBLOB, RSA
// PKCS #1 v1.5 with the block least-significant byte first, AES-256-CBC under a
// key derived from a master key, and HMAC-SHA1 over the plaintext.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/report_cipher.h"

// Error codes the operations leave in LastError, named by ErrorName.
namespace crypto_error {
inline constexpr uint32_t kInvalidUserBuffer = 1784;  // ERROR_INVALID_USER_BUFFER
inline constexpr uint32_t kBadHash = 0x80090002;
inline constexpr uint32_t kBadKey = 0x80090003;
inline constexpr uint32_t kBadLen = 0x80090004;
inline constexpr uint32_t kBadData = 0x80090005;
inline constexpr uint32_t kBadVer = 0x80090007;
inline constexpr uint32_t kBadAlgid = 0x80090008;
inline constexpr uint32_t kBadType = 0x8009000A;
inline constexpr uint32_t kNoKey = 0x8009000D;
inline constexpr uint32_t kNoMemory = 0x8009000E;
inline constexpr uint32_t kFail = 0x80090020;
inline constexpr uint32_t kInvalidParameter = 0x80090027;
inline constexpr uint32_t kBufferTooSmall = 0x80090028;
inline constexpr uint32_t kBuffersOverlap = 0x8009002B;
inline constexpr uint32_t kInternalError = 0x8009002D;
}  // namespace crypto_error

// The documented key derivation over SHA-1: H = SHA1(master, le32(label
// length), label); then SHA1(0x36-pad ^ H) || SHA1(0x5C-pad ^ H), cut to the
// master's length (16, 24 or 32). Empty on bad input. Any thread.
std::vector<unsigned char> DeriveReportKey(const unsigned char* master, size_t masterLength,
                                           const unsigned char* label, size_t labelLength);

// Not thread-safe: one helper per thread (the report worker's in the program). Every
// operation returns false on failure, writes one trace line to standard error
// and sets LastError; none throws.
class CCryptoAPIHelper {
  public:
    static constexpr int kCreateContainer = 1;   // options bit 0
    static constexpr int kDeleteContainer = 16;  // options bit 4

    explicit CCryptoAPIHelper(int options = 0);
    virtual ~CCryptoAPIHelper();
    CCryptoAPIHelper(const CCryptoAPIHelper&) = delete;
    CCryptoAPIHelper& operator=(const CCryptoAPIHelper&) = delete;

    // Readies the library and keeps the container name (there is no key
    // store to open here). Releases anything held first.
    bool Acquire(const char* container);
    void Release();
    // A PUBLICKEYBLOB: type 6, version 2, CALG_RSA_KEYX, "RSA1", bit length,
    // exponent, modulus least-significant byte first.
    bool ImportKey(const unsigned char* blob, size_t length);
    // RSA PKCS #1 v1.5 of data; the block comes least-significant byte first.
    bool EncryptWithPublicKey(const unsigned char* data, size_t length,
                              std::vector<unsigned char>& block);
    bool SetKeyWithIv(const unsigned char* master, size_t length, const unsigned char* iv,
                      size_t ivLength);
    bool SetKey(const unsigned char* master, size_t length);
    bool SetIv(const unsigned char* iv, size_t length);
    // (length rounded down to a multiple of 16) + 36.
    static size_t GetEncryptedSize(size_t plaintextLength);
    // In place: buffer holds the plaintext and receives cipher text and MAC.
    bool Encrypt(unsigned char* buffer, size_t capacity, size_t plaintextLength, size_t& outLength);
    // Copies plaintext into output (capacity in, length out), then encrypts.
    bool Encrypt(const unsigned char* plaintext, size_t length, unsigned char* output,
                 size_t& capacityAndLength);

    static const char* ErrorName(uint32_t code);
    uint32_t LastError() const { return lastError; }
    const std::string& ContainerName() const { return containerName; }
    // The derived keys, empty until SetKey.
    const std::vector<unsigned char>& EncryptionKey() const { return encryptionKey; }
    const std::vector<unsigned char>& AuthenticationKey() const { return authenticationKey; }

  private:
    bool DeriveKey(const unsigned char* master, size_t masterLength, const char* label,
                   size_t labelLength, std::vector<unsigned char>& target);
    void DestroyKeys();
    bool Fail(uint32_t code, const char* format, ...) __attribute__((format(printf, 3, 4)));

    std::unique_ptr<ReportCipher> provider;
    std::vector<unsigned char> encryptionKey;
    std::vector<unsigned char> authenticationKey;
    std::array<unsigned char, 16> iv{};
    std::string containerName;
    bool ivSet = false;
    [[maybe_unused]] int options = 0;
    int providerIndex = -1;
    uint32_t lastError = 0;
};
