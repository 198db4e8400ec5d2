/*
 * Issues and checks status keys without storing them: a key carries its own issue time and a tag
 * made with the secret. Issue writes "K" and then, in hex, 8 random bytes, 4 time bytes and 8 tag
 * bytes, 41 characters in all. Check takes the same layout apart, so the two must change together,
 * and processes with the same secret accept each other's keys.
 */
#include "tools/report_service/status_keys.h"

#include <openssl/crypto.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace {

constexpr size_t kRandomBytes = 8;
constexpr size_t kTimeBytes = 4;
constexpr size_t kBodyBytes = kRandomBytes + kTimeBytes;
constexpr size_t kTagBytes = 8;
// Clocks of several processes differ a little; a key from further ahead is forged.
constexpr std::chrono::seconds kClockSlack{300};

const char kDigits[] = "0123456789abcdef";

std::string Hex(const unsigned char* bytes, size_t length) {
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
    }
    return text;
}

// Takes lower case only, as Hex writes it, so a key has just one accepted spelling.
int Nibble(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

long long Seconds(StatusKeys::Clock::time_point when) {
    return std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
}

}  // namespace

StatusKeys::StatusKeys(std::string secret, std::chrono::seconds lifetime)
    : secret(std::move(secret)), lifetime(lifetime) {}

std::string StatusKeys::Tag(const unsigned char* body, size_t length) const {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int macLength = 0;
    HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()), body, length, mac,
         &macLength);
    // Keeps the first 8 of the 32 bytes of the HMAC-SHA256.
    return std::string(reinterpret_cast<const char*>(mac), kTagBytes);
}

std::string StatusKeys::Issue(Clock::time_point now) const {
    unsigned char body[kBodyBytes];
    if (RAND_bytes(body, kRandomBytes) != 1) {
        throw std::runtime_error("no random bytes");
    }
    const auto issued = static_cast<unsigned long long>(Seconds(now));
    for (size_t i = 0; i < kTimeBytes; ++i) {
        // Most significant byte first, as Check reads it back: 0x01020304 is stored as 01 02 03
        // 04.
        body[kRandomBytes + i] = static_cast<unsigned char>(issued >> (8 * (kTimeBytes - 1 - i)));
    }
    const std::string tag = Tag(body, sizeof body);
    std::string key = "K";
    key += Hex(body, sizeof body);
    key += Hex(reinterpret_cast<const unsigned char*>(tag.data()), tag.size());
    return key;
}

StatusKeys::Verdict StatusKeys::Check(const std::string& key, Clock::time_point now) const {
    unsigned char bytes[kBodyBytes + kTagBytes];
    // The exact length keeps the index in the loop below within the key.
    if (key.size() != 1 + 2 * sizeof bytes || key[0] != 'K') {
        return Verdict::Forged;
    }
    for (size_t i = 0; i < sizeof bytes; ++i) {
        const int high = Nibble(key[1 + 2 * i]);
        const int low = Nibble(key[2 + 2 * i]);
        if (high < 0 || low < 0) {
            return Verdict::Forged;
        }
        bytes[i] = static_cast<unsigned char>(high << 4 | low);
    }
    const std::string tag = Tag(bytes, kBodyBytes);
    // The time bytes are used only after the tag has shown that they are unchanged.
    if (CRYPTO_memcmp(tag.data(), bytes + kBodyBytes, kTagBytes) != 0) {
        return Verdict::Forged;
    }
    long long issued = 0;
    for (size_t i = 0; i < kTimeBytes; ++i) {
        issued = issued << 8 | bytes[kRandomBytes + i];
    }
    const long long seconds = Seconds(now);
    if (issued > seconds + kClockSlack.count()) {
        return Verdict::Forged;
    }
    // A key exactly as old as the lifetime is still valid: with 86,400 seconds it expires at
    // 86,401. One issued slightly ahead of this clock has a negative age and passes.
    return seconds - issued > lifetime.count() ? Verdict::Expired : Verdict::Valid;
}
