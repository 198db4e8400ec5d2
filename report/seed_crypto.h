// Turns a report text into the payload of the "seed" envelope, and imports the
// service's public key. The report worker's thread (one CCryptoAPIHelper per caller).
#pragma once

#include <array>
#include <string>
#include <vector>

#include <wx/string.h>

#include "platform/base64.h"
#include "report/crypto_api_helper.h"

// SHA-1 over the UTF-8 bytes of text; false only when the digest fails.
bool Sha1Digest(const wxString& text, std::array<unsigned char, 20>& digest);

// Acquires crypto under the container name and imports the Base64 key blob
// into it and into blob. Returns the blob length, 0 on failure, after one
// error line in the log naming the step.
size_t ImportReportKey(CCryptoAPIHelper& crypto, std::vector<unsigned char>& blob,
                       const char* publicKeyBase64);

// The payload: "%3d" of the RSA part's length, the Base64 RSA block of the
// master key, the Base64 cipher text and MAC, with keyText (32 characters) and
// iv (16). False after one warning line in the log naming the failed step;
// payload untouched then.
bool EncryptSeed(CCryptoAPIHelper& crypto, const wxString& text, std::string& payload,
                 const std::string& keyText, const std::string& iv);

// The container name the window's helper is acquired with.
inline constexpr const char* kReportContainer = "VOLSKARET";
