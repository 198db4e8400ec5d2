// The service side of the report encryption: unwraps a payload with the
// service's private key and checks its MAC and nonce.
#pragma once

#include <memory>
#include <string>

#include <json/value.h>
#include <openssl/evp.h>

// Usable from several threads once the key is loaded.
class ReportDecryptor {
  public:
    // iv: the 16-character report IV agreed with the clients.
    explicit ReportDecryptor(std::string iv);

    // Loads an RSA private key in PEM form. False with error set on failure.
    bool LoadPrivateKey(const std::string& pemPath, std::string& error);

    // Recovers the 32-byte master key from the Base64 RSA block (least
    // significant byte first). False with error set on failure.
    bool DecryptMasterKey(const std::string& base64Block, std::string& master,
                          std::string& error) const;
    // Splits, decrypts and authenticates a payload; plaintext is the report
    // text and mac (when given) its 20-byte MAC. False with error set when any
    // part is malformed or the MAC differs.
    bool Decrypt(const std::string& payload, std::string& plaintext, std::string& error,
                 std::string* mac = nullptr) const;
    // 32 bytes derived from the private key and label: a secret that every
    // process holding the same key shares. Empty before a key is loaded.
    std::string DeriveSecret(const std::string& label) const;

  private:
    struct PkeyDeleter {
        void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    };
    std::string iv;
    std::shared_ptr<EVP_PKEY> privateKey;
};

// True when the report's "Description" is the nonce of the milliseconds of its
// "RequestDateTime"; false with error set otherwise.
bool CheckReportNonce(const Json::Value& report, long multiplier, long modulus, std::string& error);
