/*
 * Does the Windows side of the report encryption on CryptoAPI: RSA encryption with an imported
 * public key, AES-256 in CBC mode and HMAC-SHA1. Open creates the one provider context that the
 * other calls use, so an object exists only with a working provider. The public key stays in the
 * shared State between calls, while AES and HMAC keys are imported afresh from raw bytes for each
 * call. Failures come back as false, and the output vectors are assigned only on success.
 */
#include "platform/report_cipher.h"

#include <cstring>

#include "platform/windows/crypt_context.h"

namespace {

// A PLAINTEXTKEYBLOB header followed by the key bytes.
std::vector<BYTE> PlainKeyBlob(ALG_ID algorithm, const std::vector<unsigned char>& key) {
    // CryptoAPI expects the header, a 32-bit key length and then the key bytes, without gaps. A
    // 32-byte key gives 8 + 4 + 32 = 44 bytes.
    BLOBHEADER header{};
    header.bType = PLAINTEXTKEYBLOB;
    header.bVersion = CUR_BLOB_VERSION;
    header.aiKeyAlg = algorithm;
    const DWORD size = static_cast<DWORD>(key.size());
    std::vector<BYTE> blob(sizeof header + sizeof size + key.size());
    std::memcpy(blob.data(), &header, sizeof header);
    std::memcpy(blob.data() + sizeof header, &size, sizeof size);
    std::memcpy(blob.data() + sizeof header + sizeof size, key.data(), key.size());
    return blob;
}

CryptKey ImportPlainKey(HCRYPTPROV provider, ALG_ID algorithm,
                        const std::vector<unsigned char>& key, DWORD flags) {
    std::vector<BYTE> blob = PlainKeyBlob(algorithm, key);
    HCRYPTKEY raw = 0;
    const BOOL imported =
        CryptImportKey(provider, blob.data(), static_cast<DWORD>(blob.size()), 0, flags, &raw);
    // The blob holds the key in clear, so it is wiped whether or not the import worked.
    // SecureZeroMemory is used because the compiler may not drop it, as it may a memset on memory
    // about to be freed.
    SecureZeroMemory(blob.data(), blob.size());
    return imported ? CryptKey(raw) : CryptKey();
}

}  // namespace

// Members are destroyed in reverse order, so publicKey goes before the provider it was imported
// into. Keep provider first.
struct ReportCipher::State {
    CryptContext provider;
    CryptKey publicKey;
    size_t keyBytes = 0;
};

ReportCipher::ReportCipher(std::unique_ptr<State> state) : state(std::move(state)) {}

// Defined here because unique_ptr needs the complete State to delete it.
ReportCipher::~ReportCipher() = default;

std::unique_ptr<ReportCipher> ReportCipher::Open() {
    auto state = std::make_unique<State>();
    state->provider = OpenCryptContext();
    if (!state->provider) {
        return nullptr;
    }
    return std::unique_ptr<ReportCipher>(new ReportCipher(std::move(state)));
}

bool ReportCipher::ImportPublicKey(const unsigned char* blob, size_t length) {
    // The old key is dropped first, so a failed import leaves no key and a size of 0.
    state->publicKey.reset();
    state->keyBytes = 0;
    HCRYPTKEY raw = 0;
    // 20 bytes are the blob's two headers (8 + 12); a usable blob must also carry modulus bytes.
    if (blob == nullptr || length <= 20 ||
        !CryptImportKey(state->provider.get(), blob, static_cast<DWORD>(length), 0, 0, &raw)) {
        return false;
    }
    state->publicKey.reset(raw);
    DWORD bits = 0;
    DWORD size = sizeof bits;
    if (!CryptGetKeyParam(raw, KP_KEYLEN, reinterpret_cast<BYTE*>(&bits), &size, 0)) {
        state->publicKey.reset();
        return false;
    }
    // KP_KEYLEN is in bits: 2048 bits make 256 bytes, the size of each encrypted block.
    state->keyBytes = bits / 8;
    return true;
}

bool ReportCipher::HasPublicKey() const {
    return static_cast<bool>(state->publicKey);
}

size_t ReportCipher::PublicKeyBytes() const {
    return state->keyBytes;
}

bool ReportCipher::EncryptWithPublicKey(const unsigned char* data, size_t length,
                                        std::vector<unsigned char>& block) {
    // PKCS #1 padding takes at least 11 bytes, so a 256-byte key holds at most 245 bytes of data.
    if (!state->publicKey || data == nullptr || length + 11 > state->keyBytes) {
        return false;
    }
    std::vector<unsigned char> out(state->keyBytes);
    std::memcpy(out.data(), data, length);
    // CryptEncrypt works in place: size goes in as the data length and comes back as the block
    // length, which must fill the whole buffer.
    DWORD size = static_cast<DWORD>(length);
    if (!CryptEncrypt(state->publicKey.get(), 0, TRUE, 0, out.data(), &size,
                      static_cast<DWORD>(out.size())) ||
        size != out.size()) {
        return false;
    }
    block = std::move(out);
    return true;
}

bool ReportCipher::AesCbcEncrypt(const std::vector<unsigned char>& key,
                                 const std::array<unsigned char, 16>& iv, const unsigned char* data,
                                 size_t length, std::vector<unsigned char>& out) {
    // The upper limit keeps the padded size within a DWORD and a positive 32-bit integer.
    if (key.size() != 32 || (data == nullptr && length != 0) || length > 0x7FFFFFE0) {
        return false;
    }
    CryptKey aes = ImportPlainKey(state->provider.get(), CALG_AES_256, key, 0);
    if (!aes || !CryptSetKeyParam(aes.get(), KP_IV, iv.data(), 0)) {
        return false;
    }
    // Padding always adds 1 to 16 bytes, so a full last block gains another one: 20 bytes become
    // 32, 32 become 48, and 0 become 16.
    std::vector<unsigned char> cipher(length / 16 * 16 + 16);
    if (length != 0) {
        std::memcpy(cipher.data(), data, length);
    }
    DWORD size = static_cast<DWORD>(length);
    if (!CryptEncrypt(aes.get(), 0, TRUE, 0, cipher.data(), &size,
                      static_cast<DWORD>(cipher.size())) ||
        size != cipher.size()) {
        SecureZeroMemory(cipher.data(), cipher.size());
        return false;
    }
    out = std::move(cipher);
    return true;
}

bool ReportCipher::HmacSha1(const std::vector<unsigned char>& key, const unsigned char* data,
                            size_t length, std::array<unsigned char, 20>& mac) {
    // HMAC keys travel as RC2 plain keys; the flag lifts RC2's length limit.
    CryptKey hmacKey = ImportPlainKey(state->provider.get(), CALG_RC2, key, CRYPT_IPSEC_HMAC_KEY);
    HCRYPTHASH raw = 0;
    if (!hmacKey || !CryptCreateHash(state->provider.get(), CALG_HMAC, hmacKey.get(), 0, &raw)) {
        return false;
    }
    CryptHash hash(raw);
    // The zeroed pad fields select the standard HMAC pads. The hash algorithm must be set before
    // any data is hashed.
    HMAC_INFO info{};
    info.HashAlgid = CALG_SHA1;
    DWORD size = mac.size();
    return CryptSetHashParam(hash.get(), HP_HMAC_INFO, reinterpret_cast<const BYTE*>(&info), 0) &&
           CryptHashData(hash.get(), data, static_cast<DWORD>(length), 0) &&
           CryptGetHashParam(hash.get(), HP_HASHVAL, mac.data(), &size, 0) && size == mac.size();
}

void WipeBytes(void* data, size_t length) {
    SecureZeroMemory(data, length);
}
