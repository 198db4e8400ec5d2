// The test key material (its private half is tests/data/report/report-test-key.pem),
// independent of the key a build is configured with.
#pragma once

#include <string>
#include <vector>

#include "report/seed_exchange.h"
#include "tools/report_service/report_service.h"

namespace test {

inline constexpr const char* kReportPublicKey =
    "BgIAAACkAABSU0ExAAQAAAEAAQDNp3sOf36i2jh3daw9pmNTJfLqSI++7izM3nBgU9pk6OReWiyasfBZqZ43si0lXA1y8I"
    "0XM86uX9IDzJ8N4LMznRMjdTxJMsFaTm5lFcbzDQcoI7mmYW0UbBk5bQhpt0W4LvHVaPyvFpSQ7ZW4ObiqXzRbrF1mILaz"
    "3loydJEgug==";
inline constexpr const char* kReportKeyText = "TestKeyText-0123456789abcdefABCD";
inline constexpr const char* kReportIv = "TestReportIv-016";
inline constexpr long kNonceMultiplier = 7919;
inline constexpr long kNonceModulus = 10007;
inline constexpr const char* kReportPrivateKey = TIDEWELL_TEST_DATA "/report/report-test-key.pem";

inline ReportKeys TestReportKeys() {
    return {kReportPublicKey, kReportKeyText, kReportIv, kNonceMultiplier, kNonceModulus};
}

// A service on a free loopback port that decrypts with the test key.
inline ReportServiceOptions TestServiceOptions() {
    ReportServiceOptions options;
    options.privateKeyPath = kReportPrivateKey;
    options.iv = kReportIv;
    options.nonceMultiplier = kNonceMultiplier;
    options.nonceModulus = kNonceModulus;
    return options;
}

// Command-line options of tidewell-report-service for the test key pair, then extra.
inline std::vector<std::string> TestServiceArguments(const std::vector<std::string>& extra) {
    std::vector<std::string> arguments = {"--key",
                                          kReportPrivateKey,
                                          "--iv",
                                          kReportIv,
                                          "--nonce-multiplier",
                                          std::to_string(kNonceMultiplier),
                                          "--nonce-modulus",
                                          std::to_string(kNonceModulus)};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return arguments;
}

}  // namespace test
