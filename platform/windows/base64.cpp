/*
 * Converts between bytes and Base64 text with CryptoAPI, whose calls work on wide text here. Each
 * conversion calls twice, first without a buffer to learn the size, then to fill one of that size.
 */
#include "platform/base64.h"

#include <windows.h>

#include <wincrypt.h>

std::string ToBase64(const unsigned char* bytes, size_t length) {
    if (length == 0) {
        return std::string();
    }
    const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    DWORD size = 0;
    if (!CryptBinaryToStringW(bytes, static_cast<DWORD>(length), flags, nullptr, &size)) {
        return std::string();
    }
    // For 3 bytes the first call gives 5, counting the terminating zero; the second sets size to
    // the 4 characters written.
    std::wstring text(size, L'\0');
    if (!CryptBinaryToStringW(bytes, static_cast<DWORD>(length), flags, text.data(), &size)) {
        return std::string();
    }
    // Base64 is ASCII; the size written excludes the terminating zero.
    return std::string(text.begin(), text.begin() + size);
}

bool FromBase64(const std::string& text, std::vector<unsigned char>& bytes) {
    if (text.empty()) {
        bytes.clear();
        return true;
    }
    const std::wstring wide(text.begin(), text.end());
    DWORD size = 0;
    if (!CryptStringToBinaryW(wide.c_str(), static_cast<DWORD>(wide.size()), CRYPT_STRING_BASE64,
                              nullptr, &size, nullptr, nullptr)) {
        return false;
    }
    std::vector<unsigned char> out(size);
    if (!CryptStringToBinaryW(wide.c_str(), static_cast<DWORD>(wide.size()), CRYPT_STRING_BASE64,
                              out.data(), &size, nullptr, nullptr)) {
        return false;
    }
    out.resize(size);
    // Assigned only on success, so a refused text leaves the caller's bytes as they were.
    bytes = std::move(out);
    return true;
}
