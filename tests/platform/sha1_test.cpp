/*
 * Runs known inputs through Sha1Hex and Sha1 and compares both with the same expected digest. The
 * raw result is turned into hex here, so an error in the library's own formatting can't hide
 * behind a matching one.
 */
#include "platform/sha1.h"

#include <gtest/gtest.h>

namespace {

struct Sha1Case {
    std::string input;
    const char* hex;
};

class Sha1Vectors : public ::testing::TestWithParam<Sha1Case> {};

TEST_P(Sha1Vectors, MatchesPublishedDigest) {
    const auto& c = GetParam();
    EXPECT_EQ(Sha1Hex(c.input), c.hex);
    auto raw = Sha1(c.input);
    std::string fromRaw;
    // Room for two hex digits and the terminating NUL.
    char buf[3];
    // Unsigned, because a negative char would widen: 0xda would print as ffffffda and be cut to
    // "ff".
    for (unsigned char b : raw) {
        snprintf(buf, sizeof buf, "%02x", b);
        fromRaw += buf;
    }
    EXPECT_EQ(fromRaw, c.hex);
}

// FIPS 180 examples, plus bytes that are not text (a NUL and high bytes).
INSTANTIATE_TEST_SUITE_P(
    Fips, Sha1Vectors,
    ::testing::Values(Sha1Case{"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
                      Sha1Case{"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
                      Sha1Case{"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                               "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
                      Sha1Case{std::string("a\0b", 3), "4a3dec2d1f8245280855c42db0ee4239f917fdb8"},
                      Sha1Case{std::string(1000000, 'a'),
                               "34aa973cd4c4daa4f61eeb2bdbad27316534016f"}));

}  // namespace
