// Base64 text of byte strings, as the report service reads it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Base64 without line breaks.
std::string ToBase64(const unsigned char* bytes, size_t length);
// Decodes Base64 (line breaks ignored); false on malformed text.
bool FromBase64(const std::string& text, std::vector<unsigned char>& bytes);
