/*
 * Encrypts report data with AES in CBC mode plus an HMAC-SHA1, and small blocks with an RSA public
 * key, reporting failures with CryptoAPI error codes. Acquire must come first, as it opens the
 * provider that does the cipher work. SetKey then derives an encryption and an authentication key
 * from one master key, SetIv supplies the IV, and Encrypt uses all three. ImportKey and
 * EncryptWithPublicKey form a separate path that needs the provider but no AES key. Failures pass
 * through Fail, which stores the code in lastError and writes a trace line.
 */
#include "report/crypto_api_helper.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/sha1.h"
#include "platform/trace_output.h"

namespace {

using namespace crypto_error;

constexpr uint32_t kPublicKeyBlob = 6;
constexpr uint32_t kBlobVersion = 2;
constexpr uint32_t kRsaKeyExchange = 0xA400;  // CALG_RSA_KEYX
constexpr uint32_t kRsa1 = 0x31415352;        // "RSA1"
// The fixed fields before the RSA modulus: an 8-byte blob header, then magic, bit length and
// exponent at 4 bytes each.
constexpr size_t kBlobHeader = 20;
// The size of a SHA-1 result, and so of the HMAC that Encrypt appends.
constexpr size_t kMacLength = 20;

// Built byte by byte, so neither the host's byte order nor the alignment of the blob matters: 00
// A4 00 00 gives 0xA400.
uint32_t ReadLe32(const unsigned char* bytes) {
    return uint32_t{bytes[0]} | (uint32_t{bytes[1]} << 8) | (uint32_t{bytes[2]} << 16) |
           (uint32_t{bytes[3]} << 24);
}

// The AES key sizes in bytes, for 128, 192 and 256 bits.
bool ValidKeyLength(size_t length) {
    return length == 16 || length == 24 || length == 32;
}

// Adjacent buffers count as overlapping too.
bool Overlap(const unsigned char* a, size_t aLength, const unsigned char* b, size_t bLength) {
    // Compared as integers, because ordering pointers into different arrays has no defined result.
    // A buffer at 100 of length 10 and another at 110 give 110 <= 100 + 10, hence an overlap.
    const auto first = reinterpret_cast<uintptr_t>(a);
    const auto second = reinterpret_cast<uintptr_t>(b);
    return first <= second + bLength && second <= first + aLength;
}

}  // namespace

// Hashes the master key, the label's length and the label with SHA-1, then stretches that digest
// the way CryptDeriveKey does for AES keys. The result is as long as the master key. Null pointers
// and other key lengths give an empty vector, which DeriveKey treats as a failure. Changing any
// step changes the keys, and data encrypted under the old ones could no longer be read.
std::vector<unsigned char> DeriveReportKey(const unsigned char* master, size_t masterLength,
                                           const unsigned char* label, size_t labelLength) {
    if (master == nullptr || label == nullptr || !ValidKeyLength(masterLength)) {
        return {};
    }
    std::string hashed(reinterpret_cast<const char*>(master), masterLength);
    const uint32_t size = static_cast<uint32_t>(labelLength);
    // The length goes in as four bytes, lowest first: 11 becomes 0B 00 00 00.
    for (int shift = 0; shift < 32; shift += 8) {
        hashed += static_cast<char>((size >> shift) & 0xFF);
    }
    hashed.append(reinterpret_cast<const char*>(label), labelLength);
    const auto digest = Sha1(hashed);
    // The 20 digest bytes are XORed over the start of two 64-byte blocks; the other 44 bytes keep
    // their fill value. Hashing both blocks yields 40 bytes, enough for the longest key.
    std::string inner(64, '\x36');
    std::string outer(64, '\x5C');
    for (size_t i = 0; i < digest.size(); ++i) {
        inner[i] = static_cast<char>(inner[i] ^ digest[i]);
        outer[i] = static_cast<char>(outer[i] ^ digest[i]);
    }
    const auto first = Sha1(inner);
    const auto second = Sha1(outer);
    std::vector<unsigned char> key(first.size() + second.size());
    std::copy(first.begin(), first.end(), key.begin());
    std::copy(second.begin(), second.end(), key.begin() + static_cast<long>(first.size()));
    // Keeps the front of the 40 bytes: a 16-byte key comes wholly from the first hash, a 32-byte
    // key takes 20 bytes from it and 12 from the second.
    key.resize(masterLength);
    WipeBytes(hashed.data(), hashed.size());
    return key;
}

CCryptoAPIHelper::CCryptoAPIHelper(int options) : options(options) {}

CCryptoAPIHelper::~CCryptoAPIHelper() {
    Release();
}

// Returns false so that a caller can record, trace and leave in one statement. Text beyond 1279
// characters is cut off. The arguments must match the format, as with printf.
bool CCryptoAPIHelper::Fail(uint32_t code, const char* format, ...) {
    lastError = code;
    char line[1280];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    WriteTraceLine(line);
    return false;
}

// The bytes are wiped before clear(), which only sets the size to zero and leaves the memory as it
// was. Dropping ivSet as well means that a new key cannot be used with the IV of the previous one.
void CCryptoAPIHelper::DestroyKeys() {
    WipeBytes(encryptionKey.data(), encryptionKey.size());
    WipeBytes(authenticationKey.data(), authenticationKey.size());
    encryptionKey.clear();
    authenticationKey.clear();
    ivSet = false;
}

// Releases whatever was held before opening anew, so a failed call leaves no provider and no keys
// behind. A null container is stored as an empty name. Since the provider holds the imported
// public key, ImportKey has to be called again afterwards.
bool CCryptoAPIHelper::Acquire(const char* container) {
    try {
        Release();
        providerIndex = -1;
        containerName.clear();
        ivSet = false;
        provider = ReportCipher::Open();
        if (!provider) {
            return Fail(kFail, "CryptAcquireContext failed - %s (0x%x)", ErrorName(kFail), kFail);
        }
        providerIndex = 0;
        containerName = container != nullptr ? container : "";
        return true;
    } catch (...) {
        return Fail(kInternalError, "CryptAcquireContext failed - %s (0x%x)",
                    ErrorName(kInternalError), kInternalError);
    }
}

// Harmless to repeat. The keys go along with the provider, which keeps the rule Encrypt relies on:
// where there are keys, there is a provider.
void CCryptoAPIHelper::Release() {
    DestroyKeys();
    provider.reset();
    // With kDeleteContainer the container would be removed here; none exists.
    providerIndex = -1;
}

// Checks a PUBLICKEYBLOB field by field before the provider sees it: type at byte 0, version at 1,
// algorithm at 4, magic at 8, bit length at 12, exponent at 16, modulus from 20. Each kind of
// mismatch has its own error code.
bool CCryptoAPIHelper::ImportKey(const unsigned char* blob, size_t length) {
    try {
        const auto fail = [this](uint32_t code) {
            return Fail(code, "CryptImportKey failed - %s (0x%x)", ErrorName(code), code);
        };
        if (!provider) {
            return fail(kInvalidParameter);
        }
        // Must precede the field reads below, which reach up to byte 19.
        if (blob == nullptr || length < kBlobHeader) {
            return fail(kBadLen);
        }
        if (blob[0] != kPublicKeyBlob) {
            return fail(kBadType);
        }
        if (blob[1] != kBlobVersion) {
            return fail(kBadVer);
        }
        if (ReadLe32(blob + 4) != kRsaKeyExchange) {
            return fail(kBadAlgid);
        }
        const uint32_t bits = ReadLe32(blob + 12);
        const uint32_t exponent = ReadLe32(blob + 16);
        // The modulus must be a whole number of bytes, at most 2048 of them, and the exponent odd
        // and at least 3; 65537 passes.
        if (ReadLe32(blob + 8) != kRsa1 || bits == 0 || bits % 8 != 0 || bits > 16384 ||
            exponent < 3 || exponent % 2 == 0) {
            return fail(kBadData);
        }
        // The length must match exactly: a 2048-bit key takes 20 + 256 = 276 bytes, and trailing
        // bytes are refused.
        if (length != kBlobHeader + bits / 8) {
            return fail(kBadLen);
        }
        if (!provider->ImportPublicKey(blob, length)) {
            return fail(kBadData);
        }
        return true;
    } catch (...) {
        return Fail(kInternalError, "CryptImportKey failed - %s (0x%x)", ErrorName(kInternalError),
                    kInternalError);
    }
}

bool CCryptoAPIHelper::EncryptWithPublicKey(const unsigned char* data, size_t length,
                                            std::vector<unsigned char>& block) {
    try {
        if (!provider || !provider->HasPublicKey()) {
            return Fail(kNoKey, "CryptEncrypt for determine size failed - %s (0x%x)",
                        ErrorName(kNoKey), kNoKey);
        }
        // PKCS #1 v1.5 padding takes at least 11 bytes, so a 2048-bit key, with blocks of 256
        // bytes, encrypts at most 245. A failure inside the provider is reported with the same
        // code.
        if (data == nullptr || length + 11 > provider->PublicKeyBytes() ||
            !provider->EncryptWithPublicKey(data, length, block)) {
            return Fail(kBadLen, "CryptEncrypt failed - %s (0x%x)", ErrorName(kBadLen), kBadLen);
        }
        return true;
    } catch (...) {
        return Fail(kInternalError, "CryptEncrypt failed - %s (0x%x)", ErrorName(kInternalError),
                    kInternalError);
    }
}

// Tests its arguments one by one so that each failure leaves its own trace text, then hands the
// work to DeriveReportKey. labelLength counts every byte to be hashed, including a terminating
// zero if the caller wants one.
bool CCryptoAPIHelper::DeriveKey(const unsigned char* master, size_t masterLength,
                                 const char* label, size_t labelLength,
                                 std::vector<unsigned char>& target) {
    if (!provider) {
        return Fail(kInvalidParameter, "DeriveKey: Provider is not valid");
    }
    if (master == nullptr) {
        return Fail(kInvalidParameter, "DeriveKey: Key buffer is NULL");
    }
    if (!ValidKeyLength(masterLength)) {
        return Fail(kBadLen, "DeriveKey: Key size is not valid");
    }
    if (label == nullptr) {
        return Fail(kInvalidParameter, "DeriveKey: label buffer is NULL");
    }
    try {
        target = DeriveReportKey(master, masterLength,
                                 reinterpret_cast<const unsigned char*>(label), labelLength);
    } catch (...) {
        return Fail(kFail, "DeriveKey: Unable to derive CAPI key");
    }
    if (target.size() != masterLength) {
        return Fail(kFail, "DeriveKey: Unable to derive CAPI key");
    }
    return true;
}

// The old keys are destroyed before the arguments are checked, so after any failure the helper has
// no usable key. The two labels make the derived keys differ although they share a master key;
// sizeof makes them 11 and 15 bytes long.
bool CCryptoAPIHelper::SetKey(const unsigned char* master, size_t length) {
    try {
        DestroyKeys();
        if (!provider) {
            return Fail(kInvalidParameter, "SetKey: Provider is not valid");
        }
        if (master == nullptr) {
            return Fail(kInvalidParameter, "SetKey: Key buffer is NULL");
        }
        if (!ValidKeyLength(length)) {
            return Fail(kBadLen, "SetKey: Key size is not valid");
        }
        // The labels include their terminating zero.
        if (!DeriveKey(master, length, "encryption", sizeof "encryption", encryptionKey)) {
            return Fail(lastError, "SetKey: unable to derive encryption key");
        }
        if (!DeriveKey(master, length, "authentication", sizeof "authentication",
                       authenticationKey)) {
            // Without this the encryption key would remain alone and SetIv would accept it.
            DestroyKeys();
            // Passing lastError on keeps the code of the inner failure and adds a second trace
            // line that names the outer step.
            return Fail(lastError, "SetKey: unable to derive authentication key");
        }
        return true;
    } catch (...) {
        DestroyKeys();
        return Fail(kInternalError, "SetKey: unable to derive encryption key");
    }
}

// Needs a key first, because SetKey discards the IV: calling the two in the other order fails here
// or loses the value.
bool CCryptoAPIHelper::SetIv(const unsigned char* value, size_t length) {
    if (encryptionKey.empty()) {
        return Fail(kBadKey, "SetIv: key is not valid");
    }
    if (value == nullptr) {
        return Fail(kInvalidParameter, "SetIv: IV buffer is NULL");
    }
    if (length != iv.size()) {
        return Fail(kBadLen, "SetIv: IV block size is not valid");
    }
    std::copy(value, value + length, iv.begin());
    ivSet = true;
    return true;
}

// Checks both arguments before calling SetKey, which wipes the current keys at once. A bad IV
// length is thus refused while the old key and IV are still in place.
bool CCryptoAPIHelper::SetKeyWithIv(const unsigned char* master, size_t length,
                                    const unsigned char* value, size_t ivLength) {
    if (!provider) {
        return Fail(kInvalidParameter, "SetKeyWithIv: Provider is not valid");
    }
    if (master == nullptr) {
        return Fail(kInvalidParameter, "SetKeyWithIv: Key buffer is not valid");
    }
    if (!ValidKeyLength(length)) {
        return Fail(kBadLen, "SetKeyWithIv: Key size is not valid");
    }
    if (value == nullptr) {
        return Fail(kInvalidParameter, "SetKeyWithIv: IV buffer is not valid");
    }
    if (ivLength != 16) {
        return Fail(kBadLen, "SetKeyWithIv: IV size is not valid");
    }
    if (!SetKey(master, length)) {
        return Fail(lastError, "SetKeyWithIv: SetKey failed");
    }
    if (!SetIv(value, ivLength)) {
        return Fail(lastError, "SetKeyWithIv: SetIv failed");
    }
    return true;
}

// Padding adds 1 to 16 bytes, so a full last block gains a whole extra one: 15 bytes give 16 + 20
// = 36, and 16 bytes give 32 + 20 = 52.
size_t CCryptoAPIHelper::GetEncryptedSize(size_t plaintextLength) {
    return plaintextLength / 16 * 16 + 16 + kMacLength;
}

// Encrypts in place: the plaintext at the start of buffer is replaced by the ciphertext, followed
// directly by the 20-byte HMAC. The IV is not part of the output, so whoever decrypts must get it
// separately. outLength is set only on success.
bool CCryptoAPIHelper::Encrypt(unsigned char* buffer, size_t capacity, size_t plaintextLength,
                               size_t& outLength) {
    // Also covers the provider, used below without a test: SetKey refuses to work without one, and
    // Release wipes the keys with it.
    if (encryptionKey.empty() || authenticationKey.empty()) {
        return Fail(kBadKey, "Encrypt(1): Key is not valid");
    }
    if (buffer == nullptr) {
        return Fail(kInvalidUserBuffer, "Encrypt(1): Buffer is NULL");
    }
    if (capacity < GetEncryptedSize(plaintextLength)) {
        return Fail(kBufferTooSmall, "Encrypt(1): Buffer is too small");
    }
    if (!ivSet) {
        return Fail(kInvalidParameter, "Encrypt(1): IV has not been set");
    }
    try {
        // The HMAC covers the plaintext, so it has to be computed before the ciphertext is copied
        // over it.
        std::array<unsigned char, kMacLength> mac{};
        if (!provider->HmacSha1(authenticationKey, buffer, plaintextLength, mac)) {
            return Fail(kFail, "Encrypt(1): unable to create HMAC hash");
        }
        std::vector<unsigned char> cipher;
        if (!provider->AesCbcEncrypt(encryptionKey, iv, buffer, plaintextLength, cipher)) {
            return Fail(kFail, "Encrypt(1): CryptEncrypt failed - %s (0x%x)", ErrorName(kFail),
                        kFail);
        }
        std::memcpy(buffer, cipher.data(), cipher.size());
        const size_t cipherLength = cipher.size();
        WipeBytes(cipher.data(), cipher.size());
        std::memcpy(buffer + cipherLength, mac.data(), kMacLength);
        outLength = cipherLength + kMacLength;
        // Success resets the code here; the other steps leave an earlier failure's code standing,
        // so judge those by their return value.
        lastError = 0;
        return true;
    } catch (...) {
        return Fail(kInternalError, "Encrypt(1): CryptEncrypt failed - %s (0x%x)",
                    ErrorName(kInternalError), kInternalError);
    }
}

// Copies the plaintext to output and encrypts it there with the in-place form. capacityAndLength
// holds the room in output on entry and the bytes written on success; a failure leaves it
// unchanged. A null plaintext is accepted when length is 0.
bool CCryptoAPIHelper::Encrypt(const unsigned char* plaintext, size_t length, unsigned char* output,
                               size_t& capacityAndLength) {
    if (plaintext == nullptr && length != 0) {
        return Fail(kInvalidUserBuffer, "Encrypt(2): Plain text buffer is not valid");
    }
    if (output == nullptr) {
        return Fail(kInvalidUserBuffer, "Encrypt(2): Cipher text buffer is not valid");
    }
    // Measured against the whole capacity of output, not just the part that will be filled.
    if (plaintext != nullptr && Overlap(plaintext, length, output, capacityAndLength)) {
        return Fail(kBuffersOverlap, "Encrypt(2): Buffers overlap");
    }
    // Guards only the copy. With 100 bytes and a capacity of 120 it passes, and the in-place form
    // then refuses, as it needs 96 + 16 + 20 = 132.
    if (capacityAndLength < length) {
        return Fail(kBufferTooSmall, "Encrypt(2): Unable to prepare plaintext buffer");
    }
    if (length != 0) {
        std::memcpy(output, plaintext, length);
    }
    size_t outLength = 0;
    if (!Encrypt(output, capacityAndLength, length, outLength)) {
        return Fail(lastError, "Encrypt(2): Encryption failed - %s (0x%x)", ErrorName(lastError),
                    lastError);
    }
    capacityAndLength = outLength;
    return true;
}

// The names are string literals, so the returned pointer stays valid. It is never null, which lets
// callers pass it straight to %s.
const char* CCryptoAPIHelper::ErrorName(uint32_t code) {
    static const struct {
        uint32_t code;
        const char* name;
    } kNames[] = {
        {5, "ERROR_ACCESS_DENIED"},
        {6, "ERROR_INVALID_HANDLE"},
        {55, "ERROR_DEV_NOT_EXIST"},
        {87, "ERROR_INVALID_PARAMETER"},
        {234, "ERROR_MORE_DATA"},
        {1008, "ERROR_NO_TOKEN"},
        {0x80090001, "NTE_BAD_UID"},
        {0x80090002, "NTE_BAD_HASH"},
        {0x80090003, "NTE_BAD_KEY"},
        {0x80090004, "NTE_BAD_LEN"},
        {0x80090005, "NTE_BAD_DATA"},
        {0x80090007, "NTE_BAD_VER"},
        {0x80090008, "NTE_BAD_ALGID"},
        {0x80090009, "NTE_BAD_FLAGS"},
        {0x8009000A, "NTE_BAD_TYPE"},
        {0x8009000B, "NTE_BAD_KEY_STATE"},
        {0x8009000C, "NTE_BAD_HASH_STATE"},
        {0x8009000D, "NTE_NO_KEY"},
        {0x8009000E, "NTE_NO_MEMORY"},
        {0x8009000F, "NTE_EXISTS"},
        {0x80090010, "NTE_PERM"},
        {0x80090011, "NTE_NOT_FOUND"},
        {0x80090012, "NTE_DOUBLE_ENCRYPT"},
        {0x80090013, "NTE_BAD_PROVIDER"},
        {0x80090014, "NTE_BAD_PROV_TYPE"},
        {0x80090016, "NTE_BAD_KEYSET"},
        {0x80090017, "NTE_PROV_TYPE_NOT_DEF"},
        {0x80090018, "NTE_PROV_TYPE_ENTRY_BAD"},
        {0x80090019, "NTE_KEYSET_NOT_DEF"},
        {0x8009001A, "NTE_KEYSET_ENTRY_BAD"},
        {0x8009001F, "NTE_BAD_KEYSET_PARAM"},
        {0x80090020, "NTE_FAIL"},
        {0x80090021, "NTE_SYS_ERR"},
        {0x80090022, "NTE_SILENT_CONTEXT"},
        {0x80090025, "NTE_FIXEDPARAMETER"},
        {0x80090026, "NTE_INVALID_HANDLE"},
        {0x80090027, "NTE_INVALID_PARAMETER"},
        {0x80090028, "NTE_BUFFER_TOO_SMALL"},
        {0x8009002B, "NTE_BUFFERS_OVERLAP"},
        {0x8009002C, "NTE_DECRYPTION_FAILURE"},
        {0x8009002D, "NTE_INTERNAL_ERROR"},
    };
    for (const auto& row : kNames) {
        if (row.code == code) {
            return row.name;
        }
    }
    return "Unknown";
}
