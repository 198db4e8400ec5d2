// A fresh report key pair: the private key for the report service and the
// public half as the build setting the downloader encrypts with.
#pragma once

#include <string>

struct ReportKeyPair {
    std::string privateKeyPem;  // PKCS #8 PEM, as tidewell-report-service --key reads it
    std::string publicKeyBlob;  // Base64 of the CryptoAPI PUBLICKEYBLOB
};

// An RSA key of bits bits (exponent 65537). Raises std::runtime_error when
// OpenSSL cannot make one.
ReportKeyPair MakeReportKeyPair(int bits);

// count random bytes as 2 * count lower-case hexadecimal digits, from
// OpenSSL's generator. Raises std::runtime_error when it fails.
std::string RandomHex(int count);
