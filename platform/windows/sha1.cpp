/*
 * Computes a SHA-1 digest through a CryptoAPI context opened for each call, and throws
 * std::runtime_error when any step fails.
 */
#include "platform/sha1.h"

#include <stdexcept>

#include "platform/windows/crypt_context.h"

std::array<unsigned char, 20> Sha1(std::string_view bytes) {
    CryptContext context = OpenCryptContext();
    HCRYPTHASH raw = 0;
    if (!context || !CryptCreateHash(context.get(), CALG_SHA1, 0, 0, &raw)) {
        throw std::runtime_error("SHA-1 digest failed");
    }
    // Declared after context, so it is destroyed before the provider it belongs to.
    CryptHash hash(raw);
    std::array<unsigned char, 20> digest{};
    DWORD length = digest.size();
    if (!CryptHashData(hash.get(), reinterpret_cast<const BYTE*>(bytes.data()),
                       static_cast<DWORD>(bytes.size()), 0) ||
        !CryptGetHashParam(hash.get(), HP_HASHVAL, digest.data(), &length, 0) ||
        length != digest.size()) {
        throw std::runtime_error("SHA-1 digest failed");
    }
    return digest;
}
