// A fresh encrypted transfer report of a status key, as the downloader sends it.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "report/report_messages.h"
#include "report/seed_crypto.h"
#include "test_keys.h"

namespace test {

// Imports the public test key, builds the report, encrypts it with the test key text and IV, and
// wraps the payload. A failed check is recorded as a test failure without leaving the function, so
// the caller still gets a string back.
inline std::string FreshEnvelope(const std::string& key, long long bytes) {
    CCryptoAPIHelper crypto;
    std::vector<unsigned char> blob;
    EXPECT_GT(ImportReportKey(crypto, blob, kReportPublicKey), 0u);
    ActionInfoData info;
    info.Key = key;
    info.ContectGroupCode = "g";
    info.FileURL = "http://127.0.0.1/game.zip";
    // Both fields come from one stamp, so the nonce belongs to the time sent with it.
    const TimeStamp stamp = MakeTimeStamp(LocalNow(), kNonceMultiplier, kNonceModulus);
    info.RequestDateTime = stamp.stamp;
    info.Description = stamp.nonce;
    TransferSeed seed;
    seed.DownloadByte = bytes;
    std::string payload;
    EXPECT_TRUE(EncryptSeed(crypto, wxString::FromUTF8(BuildTransferReport(info, seed)), payload,
                            kReportKeyText, kReportIv));
    return BuildSeedEnvelope(payload);
}

}  // namespace test
