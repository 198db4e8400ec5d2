// The primitives under the report encryption: RSA PKCS #1 v1.5 with an
// imported public key, AES-256-CBC with PKCS #7 padding, HMAC-SHA1 and key
// wiping. One implementation per system gives the same bytes on each.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

// One provider with at most one public key. Used by one thread at a time.
class ReportCipher {
  public:
    // Nothing when the system's crypto provider cannot be used.
    static std::unique_ptr<ReportCipher> Open();
    ~ReportCipher();
    ReportCipher(const ReportCipher&) = delete;
    ReportCipher& operator=(const ReportCipher&) = delete;

    // blob is a PUBLICKEYBLOB whose header the caller has checked (type,
    // version, algorithm, "RSA1", bit length and exponent). Replaces any key
    // held; false (and no key) when the modulus is unusable.
    bool ImportPublicKey(const unsigned char* blob, size_t length);
    bool HasPublicKey() const;
    // The key's size in bytes; 0 without a key.
    size_t PublicKeyBytes() const;
    // RSA PKCS #1 v1.5 of length bytes (at most PublicKeyBytes() - 11) with
    // fresh random padding; the block comes least-significant byte first.
    bool EncryptWithPublicKey(const unsigned char* data, size_t length,
                              std::vector<unsigned char>& block);

    // AES-256-CBC of length bytes under a 32-byte key, padded to whole
    // blocks; out receives length / 16 * 16 + 16 bytes.
    bool AesCbcEncrypt(const std::vector<unsigned char>& key,
                       const std::array<unsigned char, 16>& iv, const unsigned char* data,
                       size_t length, std::vector<unsigned char>& out);
    // HMAC-SHA1 of data under key.
    bool HmacSha1(const std::vector<unsigned char>& key, const unsigned char* data, size_t length,
                  std::array<unsigned char, 20>& mac);

  private:
    struct State;
    explicit ReportCipher(std::unique_ptr<State> state);
    std::unique_ptr<State> state;
};

// Overwrites length bytes at data with zeros in a way the compiler keeps.
void WipeBytes(void* data, size_t length);
