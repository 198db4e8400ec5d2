// SHA-1 digests of byte strings.
#pragma once

#include <array>
#include <string>
#include <string_view>

// The 20-byte SHA-1 digest of bytes. Any thread may call it. Raises
// std::runtime_error only when the crypto library itself fails.
std::array<unsigned char, 20> Sha1(std::string_view bytes);

// The same digest as 40 lower-case hex digits.
std::string Sha1Hex(std::string_view bytes);
