// The reference vectors of the report encryption, shared by its tests.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include <json/json.h>

namespace test {

// The high four bits come first, so the byte 0x2f becomes "2f". Digits are lower case, which
// matters when the text is compared as a string.
inline std::string Hex(const unsigned char* bytes, size_t length) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
    }
    return text;
}
inline std::string Hex(const std::vector<unsigned char>& bytes) {
    return Hex(bytes.data(), bytes.size());
}
inline std::string Hex(const std::string& bytes) {
    return Hex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// Takes two digits at a time: "0aff" gives 0x0a, 0xff. A last digit without a partner is dropped,
// and std::stoi throws if a pair does not start with a hex digit.
inline std::vector<unsigned char> Unhex(const std::string& text) {
    std::vector<unsigned char> bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        bytes.push_back(static_cast<unsigned char>(std::stoi(text.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

inline const Json::Value& Vectors() {
    // Parsed on the first call only; later calls return the same object.
    static const Json::Value root = [] {
        std::ifstream in(TIDEWELL_TEST_DATA "/report/report-crypto-vectors.json");
        Json::Value value;
        in >> value;
        return value;
    }();
    return root;
}

}  // namespace test
