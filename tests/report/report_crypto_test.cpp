#include <algorithm>

#include <gtest/gtest.h>

#include "platform/sha1.h"
#include "report/crypto_api_helper.h"
#include "report/crypto_vectors.h"
#include "report/seed_crypto.h"
#include "support/log_capture.h"

namespace {

using test::Hex;
using test::Unhex;
using test::Vectors;

class ReportCrypto : public testing::Test {
  protected:
    // The isArray check matters because jsoncpp iterates a null value zero times: with the vectors
    // missing, the row loops below would pass without testing anything. A failed ASSERT here also
    // keeps the test body from running.
    void SetUp() override {
        ASSERT_TRUE(Vectors()["reports"].isArray());
        keyText = Vectors()["key_text"].asString();
        iv = Vectors()["report_iv"].asString();
        ASSERT_GT(ImportReportKey(crypto, blob, Vectors()["service_public_key_base64"].asCString()),
                  0u);
    }

    CCryptoAPIHelper crypto{CCryptoAPIHelper::kCreateContainer |
                            CCryptoAPIHelper::kDeleteContainer};
    std::vector<unsigned char> blob;
    std::string keyText;
    std::string iv;
};

TEST_F(ReportCrypto, ImportedKeyIsTheWholeBlob) {
    // In the CryptoAPI public key layout this is 8 bytes of blob header, 12 of RSA header and a
    // 128-byte modulus, so a 1024-bit key.
    EXPECT_EQ(blob.size(), 148u);
    EXPECT_EQ(crypto.ContainerName(), "VOLSKARET");
}

TEST_F(ReportCrypto, DerivedKeysCipherAndMacMatchTheReference) {
    for (const Json::Value& row : Vectors()["reports"]) {
        const auto master = Unhex(row["master_key_hex"].asString());
        ASSERT_EQ(master.size(), 32u);
        // The vectors supply the master key directly here, so a mismatch points at key derivation
        // or the cipher and not at how EncryptSeed makes its master key.
        ASSERT_TRUE(crypto.SetKeyWithIv(master.data(), master.size(),
                                        reinterpret_cast<const unsigned char*>(iv.data()), 16));
        EXPECT_EQ(Hex(crypto.EncryptionKey()), row["encryption_key_hex"].asString());
        EXPECT_EQ(Hex(crypto.AuthenticationKey()), row["authentication_key_hex"].asString());

        const std::string plaintext = row["plaintext"].asString();
        size_t length = CCryptoAPIHelper::GetEncryptedSize(plaintext.size());
        std::vector<unsigned char> output(length);
        ASSERT_TRUE(crypto.Encrypt(reinterpret_cast<const unsigned char*>(plaintext.data()),
                                   plaintext.size(), output.data(), length));
        // Encrypt reports the bytes it wrote through length, so the buffer is cut to that before
        // the comparison. The MAC follows the ciphertext directly, with no separator.
        output.resize(length);
        EXPECT_EQ(Hex(output), row["cipher_hex"].asString() + row["hmac_hex"].asString());
        EXPECT_EQ(ToBase64(output.data(), output.size()), row["part3_base64"].asString());
    }
}

TEST_F(ReportCrypto, EncryptSeedPayloadMatchesTheReference) {
    for (const Json::Value& row : Vectors()["reports"]) {
        const std::string plaintext = row["plaintext"].asString();
        std::string payload;
        ASSERT_TRUE(EncryptSeed(crypto, wxString::FromUTF8(plaintext), payload, keyText, iv));
        // Guards the substr calls: 3 length digits plus 172 RSA characters put the third part at
        // offset 175, and substr throws when the offset lies past the end.
        ASSERT_GT(payload.size(), 175u);
        EXPECT_EQ(payload.substr(0, 3), "172");
        EXPECT_EQ(payload.substr(175), row["part3_base64"].asString());
    }
}

// The report text travels as UTF-8 on both systems, whatever the system's
// code page: the report service reads UTF-8, and the code page would lose
// what it cannot write (a Cyrillic computer name on a Western system).
TEST_F(ReportCrypto, TextOutsideAsciiTravelsAsUtf8) {
    const std::string utf8 = "{\"OSInfo\":\"\xD0\x96\xD1\x83\xD0\xBA caf\xC3\xA9\"}";
    std::string payload;
    ASSERT_TRUE(EncryptSeed(crypto, wxString::FromUTF8(utf8), payload, keyText, iv));
    std::vector<unsigned char> master(keyText.begin(), keyText.end());
    const auto digest = Sha1(utf8);
    std::copy(digest.begin(), digest.end(), master.begin() + 12);
    ASSERT_TRUE(crypto.SetKeyWithIv(master.data(), master.size(),
                                    reinterpret_cast<const unsigned char*>(iv.data()), 16));
    size_t length = CCryptoAPIHelper::GetEncryptedSize(utf8.size());
    std::vector<unsigned char> expected(length);
    ASSERT_TRUE(crypto.Encrypt(reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size(),
                               expected.data(), length));
    expected.resize(length);
    EXPECT_EQ(payload.substr(175), ToBase64(expected.data(), expected.size()));
}

TEST_F(ReportCrypto, SameTextSameMasterKeyButFreshRsaPadding) {
    std::string first;
    std::string second;
    ASSERT_TRUE(EncryptSeed(crypto, "{\"a\":1}", first, keyText, iv));
    ASSERT_TRUE(EncryptSeed(crypto, "{\"a\":1}", second, keyText, iv));
    // 128 bytes of RSA output make 43 Base64 groups of 4, hence 172 characters. They must differ
    // between calls although the inputs are equal, while the part after them must repeat exactly.
    EXPECT_NE(first.substr(3, 172), second.substr(3, 172));
    EXPECT_EQ(first.substr(175), second.substr(175));
}

TEST(CryptoHelper, EncryptedSizeRoundsDownAndAddsABlockAndTheMac) {
    // The size is (plain / 16 + 1) * 16 + 20. For 15 that is 16 + 20 = 36; for 16 a whole padding
    // block is added, giving 32 + 20 = 52.
    const std::pair<size_t, size_t> rows[] = {{0, 36}, {15, 36}, {16, 52}, {17, 52}, {33, 68}};
    for (const auto& [plain, encrypted] : rows) {
        EXPECT_EQ(CCryptoAPIHelper::GetEncryptedSize(plain), encrypted) << plain;
    }
}

TEST(CryptoHelper, EncryptRefusesWithTheDocumentedCodes) {
    // The helper gains its state step by step: no key, then a key without an IV, then both. Each
    // refusal depends on what has been set so far, so the order of the calls matters.
    CCryptoAPIHelper crypto;
    unsigned char buffer[64] = {};
    size_t length = sizeof buffer;
    EXPECT_FALSE(crypto.Encrypt(buffer, sizeof buffer, 16, length));
    EXPECT_STREQ(CCryptoAPIHelper::ErrorName(crypto.LastError()), "NTE_BAD_KEY");

    ASSERT_TRUE(crypto.Acquire("VOLSKARET"));
    const unsigned char master[32] = {1};
    ASSERT_TRUE(crypto.SetKey(master, sizeof master));
    EXPECT_FALSE(crypto.Encrypt(buffer, sizeof buffer, 16, length));
    EXPECT_STREQ(CCryptoAPIHelper::ErrorName(crypto.LastError()), "NTE_INVALID_PARAMETER");

    const unsigned char iv[16] = {2};
    ASSERT_TRUE(crypto.SetIv(iv, sizeof iv));
    // This overload encrypts in place and takes the buffer's capacity before the plaintext length.
    // 16 bytes of text need 52, so 51 is one byte short.
    EXPECT_FALSE(crypto.Encrypt(buffer, 51, 16, length));
    EXPECT_STREQ(CCryptoAPIHelper::ErrorName(crypto.LastError()), "NTE_BUFFER_TOO_SMALL");
    EXPECT_FALSE(crypto.Encrypt(nullptr, 64, 16, length));
    EXPECT_EQ(crypto.LastError(), 1784u);

    // Output that starts right where the input ends counts as overlapping. 40 is also less than
    // the 52 bytes needed, so the overlap has to be detected before the size.
    length = 40;
    EXPECT_FALSE(crypto.Encrypt(buffer, 16, buffer + 16, length));  // adjacent
    EXPECT_STREQ(CCryptoAPIHelper::ErrorName(crypto.LastError()), "NTE_BUFFERS_OVERLAP");
    length = 40;
    // The input, bytes 20 to 23, lies inside the 40-byte output. Those 40 bytes would be enough
    // for 4 bytes of text, which need 36.
    EXPECT_FALSE(crypto.Encrypt(buffer + 20, 4, buffer, length));
    EXPECT_STREQ(CCryptoAPIHelper::ErrorName(crypto.LastError()), "NTE_BUFFERS_OVERLAP");

    EXPECT_FALSE(crypto.SetKey(master, 20));
    EXPECT_STREQ(CCryptoAPIHelper::ErrorName(crypto.LastError()), "NTE_BAD_LEN");
    EXPECT_STREQ(CCryptoAPIHelper::ErrorName(0x12345), "Unknown");
}

TEST(CryptoHelper, ImportKeyChecksTheBlobHeader) {
    std::vector<unsigned char> good;
    ASSERT_TRUE(FromBase64(Vectors()["service_public_key_base64"].asString(), good));
    // Each row spoils one byte of a good blob: type, version, algorithm, magic, bit length,
    // exponent. Offset 13 is the second byte of the little-endian bit length, so 8 there announces
    // 2048 bits while only 128 modulus bytes follow. The 2 at offset 16 makes the exponent even.
    const struct {
        size_t offset;
        unsigned char value;
        const char* error;
    } rows[] = {{0, 7, "NTE_BAD_TYPE"},   {1, 3, "NTE_BAD_VER"},  {5, 0x24, "NTE_BAD_ALGID"},
                {8, 'X', "NTE_BAD_DATA"}, {13, 8, "NTE_BAD_LEN"}, {16, 2, "NTE_BAD_DATA"}};
    for (const auto& row : rows) {
        CCryptoAPIHelper crypto;
        ASSERT_TRUE(crypto.Acquire("VOLSKARET"));
        std::vector<unsigned char> blob = good;
        blob[row.offset] = row.value;
        EXPECT_FALSE(crypto.ImportKey(blob.data(), blob.size())) << row.offset;
        EXPECT_STREQ(CCryptoAPIHelper::ErrorName(crypto.LastError()), row.error) << row.offset;
    }
    CCryptoAPIHelper crypto;
    ASSERT_TRUE(crypto.Acquire("VOLSKARET"));
    // The same helper then accepts the full blob, so a refused import must not leave it unusable.
    EXPECT_FALSE(crypto.ImportKey(good.data(), good.size() - 1));
    EXPECT_TRUE(crypto.ImportKey(good.data(), good.size()));
}

TEST(SeedCrypto, FailuresLogTheStep) {
    test::LogCapture log;
    CCryptoAPIHelper crypto;
    std::vector<unsigned char> blob;
    EXPECT_EQ(ImportReportKey(crypto, blob, "@@not base64@@"), 0u);
    // "AAAA" is valid Base64 but decodes to just 3 bytes, so this gets past decoding and fails at
    // the import, which logs a different message.
    EXPECT_EQ(ImportReportKey(crypto, blob, "AAAA"), 0u);
    EXPECT_TRUE(blob.empty());
    std::string payload = "untouched";
    EXPECT_FALSE(
        EncryptSeed(crypto, "{}", payload, "0123456789abcdef0123456789abcdef", "0123456789abcdef"));
    EXPECT_EQ(payload, "untouched");
    // The whole list is compared, so an additional log line or another order fails too.
    EXPECT_EQ(log.Entries(),
              (std::vector<std::string>{"[E] Fail to calculate public key",
                                        "[E] Fail to import public key", "[W] Fail to crypt key"}));
}

TEST(SeedCrypto, Base64HasNoLineBreaks) {
    // 200 bytes become 268 characters, longer than the 64 or 76 at which Base64 encoders commonly
    // wrap.
    std::vector<unsigned char> bytes(200, 0xAB);
    const std::string text = ToBase64(bytes.data(), bytes.size());
    EXPECT_EQ(text.find('\n'), std::string::npos);
    std::vector<unsigned char> back;
    ASSERT_TRUE(FromBase64(text, back));
    EXPECT_EQ(back, bytes);
}

}  // namespace
