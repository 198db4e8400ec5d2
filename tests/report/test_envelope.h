// Fresh encrypted reports of a status key, as the downloader sends them.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "report/report_messages.h"
#include "report/seed_crypto.h"
#include "test_keys.h"

namespace test {

// "ActionInfo" of a report made now.
inline ActionInfoData FreshInfo(const std::string& key, const std::string& url) {
    ActionInfoData info;
    info.Key = key;
    info.ContectGroupCode = "g";
    info.FileURL = url;
    const TimeStamp stamp = MakeTimeStamp(LocalNow(), kNonceMultiplier, kNonceModulus);
    info.RequestDateTime = stamp.stamp;
    info.Description = stamp.nonce;
    return info;
}

// The envelope of a report's text, as the downloader sends it.
inline std::string Envelope(const std::string& report) {
    CCryptoAPIHelper crypto;
    std::vector<unsigned char> blob;
    EXPECT_GT(ImportReportKey(crypto, blob, kReportPublicKey), 0u);
    std::string payload;
    EXPECT_TRUE(
        EncryptSeed(crypto, wxString::FromUTF8(report), payload, kReportKeyText, kReportIv));
    return BuildSeedEnvelope(payload);
}

inline std::string FreshEnvelope(const std::string& key, long long bytes) {
    TransferSeed seed;
    seed.DownloadByte = bytes;
    return Envelope(BuildTransferReport(FreshInfo(key, "http://127.0.0.1/game.zip"), seed));
}

}  // namespace test
