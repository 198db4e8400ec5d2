/*
 * Encrypts reports with the public key and opens them again with the matching private key, so both
 * ends of the format are tested together. Payloads come either from EncryptSeed or ready-made from
 * the vectors. In both cases the RSA part is opened first to compare the master key, then the
 * whole payload is decrypted to compare the text. Altered or cut payloads must be refused with an
 * error message.
 */
#include <gtest/gtest.h>

#include "report/crypto_vectors.h"
#include "report/seed_crypto.h"
#include "tools/report_service/report_decryptor.h"

namespace {

using test::Hex;
using test::Vectors;

const std::string kPrivateKey = TIDEWELL_TEST_DATA "/report/report-test-key.pem";

// Payloads made here open with the service's private key.
class ReportCrypto : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(Vectors()["reports"].isArray());
        keyText = Vectors()["key_text"].asString();
        iv = Vectors()["report_iv"].asString();
        ASSERT_GT(ImportReportKey(crypto, blob, Vectors()["service_public_key_base64"].asCString()),
                  0u);
        // The private key has to be loaded before a test calls the decryptor; on failure the
        // loader's own message is shown.
        std::string error;
        ASSERT_TRUE(decryptor.LoadPrivateKey(kPrivateKey, error)) << error;
    }

    CCryptoAPIHelper crypto{CCryptoAPIHelper::kCreateContainer |
                            CCryptoAPIHelper::kDeleteContainer};
    std::vector<unsigned char> blob;
    std::string keyText;
    std::string iv;
    // Built before SetUp runs, so it reads the IV from the vectors itself and not from the iv
    // member, which is still empty then. It has to be the IV that EncryptSeed is given.
    ReportDecryptor decryptor{Vectors()["report_iv"].asString()};
};

TEST_F(ReportCrypto, EncryptSeedPayloadMatchesTheReferenceAndDecrypts) {
    for (const Json::Value& row : Vectors()["reports"]) {
        const std::string plaintext = row["plaintext"].asString();
        std::string payload;
        ASSERT_TRUE(EncryptSeed(crypto, wxString::FromUTF8(plaintext), payload, keyText, iv));
        ASSERT_GT(payload.size(), 175u);
        EXPECT_EQ(payload.substr(0, 3), "172");
        std::string master;
        std::string error;
        // Opening the RSA part alone shows whether a failure lies in the key exchange or in the
        // data that follows it.
        ASSERT_TRUE(decryptor.DecryptMasterKey(payload.substr(3, 172), master, error)) << error;
        EXPECT_EQ(Hex(master), row["master_key_hex"].asString());
        EXPECT_EQ(payload.substr(175), row["part3_base64"].asString());
        std::string decrypted;
        ASSERT_TRUE(decryptor.Decrypt(payload, decrypted, error)) << error;
        EXPECT_EQ(decrypted, plaintext);
    }
}

TEST_F(ReportCrypto, ReferencePayloadsDecryptWithThePrivateKey) {
    for (const Json::Value& row : Vectors()["reports"]) {
        // This payload was not made during the test, so the decryptor is checked without help from
        // EncryptSeed.
        const std::string payload = row["example_payload"].asString();
        std::string master;
        std::string error;
        ASSERT_TRUE(decryptor.DecryptMasterKey(payload.substr(3, 172), master, error)) << error;
        EXPECT_EQ(Hex(master), row["master_key_hex"].asString());
        std::string plaintext;
        ASSERT_TRUE(decryptor.Decrypt(payload, plaintext, error)) << error;
        EXPECT_EQ(plaintext, row["plaintext"].asString());
    }
}

TEST_F(ReportCrypto, TamperedPayloadsAreRefused) {
    const std::string payload = Vectors()["reports"][0]["example_payload"].asString();
    // The fifth character from the end closes the last Base64 group but one, so it is never '='
    // padding and all its bits count. Swapping A and B keeps the text valid Base64 while changing
    // a byte of the 20-byte MAC at the end.
    std::string tamperedData = payload;
    tamperedData[tamperedData.size() - 5] =
        tamperedData[tamperedData.size() - 5] == 'A' ? 'B' : 'A';
    std::string tamperedKey = payload;
    // Index 10 lies in the RSA part, which spans 3 to 174.
    tamperedKey[10] = tamperedKey[10] == 'A' ? 'B' : 'A';
    // After the two altered payloads come one cut inside the RSA part, one too short for the
    // length digits, one whose length is not a number, and one that ends right after the RSA part
    // with no data.
    for (const std::string& bad :
         {tamperedData, tamperedKey, payload.substr(0, 100), std::string("17"),
          std::string("abc") + payload.substr(3), std::string("172") + payload.substr(3, 172)}) {
        std::string plaintext;
        std::string error;
        EXPECT_FALSE(decryptor.Decrypt(bad, plaintext, error)) << bad;
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
