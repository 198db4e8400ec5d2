/*
 * Opens the provider silently, so a call that would need a window fails, and gives the handle an
 * owner.
 */
#include "platform/windows/crypt_context.h"

CryptContext OpenCryptContext() {
    HCRYPTPROV provider = 0;
    if (!CryptAcquireContextW(&provider, nullptr, MS_ENH_RSA_AES_PROV_W, PROV_RSA_AES,
                              CRYPT_VERIFYCONTEXT | CRYPT_SILENT)) {
        return CryptContext();
    }
    return CryptContext(provider);
}
