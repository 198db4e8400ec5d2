/*
 * Spells the Sha1 digest in hex, high half of a byte first: 0xA7 becomes "a7".
 */
#include "platform/sha1.h"

std::string Sha1Hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(40);
    for (unsigned char byte : Sha1(bytes)) {
        hex.push_back(kDigits[byte >> 4]);
        hex.push_back(kDigits[byte & 0x0f]);
    }
    return hex;
}
