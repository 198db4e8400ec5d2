/*
 * Checks SHA-256 digests against known values, both computed in one call and streamed through
 * Update and Finish, and checks which texts ParseSha256Hex accepts.
 */
#include "platform/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// input is a std::string because one case holds a zero byte, at which a C string would end.
struct Sha256Case {
    std::string input;
    const char* hex;
};

class Sha256Vectors : public ::testing::TestWithParam<Sha256Case> {};

// Whole, and fed in uneven blocks as a stream arrives: the same digest.
TEST_P(Sha256Vectors, MatchesPublishedDigest) {
    const auto& c = GetParam();
    EXPECT_EQ(Sha256Hex(Sha256Of(c.input)), c.hex);
    Sha256 stream;
    // Steps grow as 1, 4, 13, 40, so blocks start and end at odd places within the hash's 64-byte
    // blocks. The 56-byte case is fed as 1, 4, 13 and 38 bytes, the last cut by min. Empty input
    // never enters the loop, so Finish runs without an Update.
    for (size_t at = 0, step = 1; at < c.input.size(); at += step, step = step * 3 + 1) {
        const size_t count = std::min(step, c.input.size() - at);
        stream.Update(c.input.data() + at, count);
    }
    EXPECT_EQ(Sha256Hex(stream.Finish()), c.hex);
    EXPECT_EQ(ParseSha256Hex(c.hex), Sha256Of(c.input));
}

// FIPS 180 examples, plus bytes that are not text.
INSTANTIATE_TEST_SUITE_P(
    Fips, Sha256Vectors,
    ::testing::Values(
        Sha256Case{"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        Sha256Case{"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        Sha256Case{"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                   "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        Sha256Case{std::string("a\0b", 3),
                   "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138"},
        Sha256Case{std::string(1000000, 'a'),
                   "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"}));

TEST(Sha256Hex, OnlyItsOwnSpellingParses) {
    const std::string good(64, 'a');
    EXPECT_TRUE(ParseSha256Hex(good));
    // Just 64 lowercase hex digits parse: wrong lengths, capitals, a blank and an "0x" ending are
    // refused.
    for (const std::string& bad :
         {std::string(), std::string(63, 'a'), std::string(65, 'a'), std::string(64, 'A'),
          std::string(63, 'a') + "g", std::string(63, '0') + " ", std::string(62, '0') + "0x"}) {
        EXPECT_FALSE(ParseSha256Hex(bad)) << bad;
    }
}

}  // namespace
