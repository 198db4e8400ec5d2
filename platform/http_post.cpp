#include "platform/http_post.h"

#include <cstdio>

namespace {

// The error for a formatted text, or "CombineString Error" when formatting failed.
std::runtime_error Formatted(int length, const char* text) {
    return std::runtime_error(length < 0 ? "CombineString Error" : text);
}

}  // namespace

std::runtime_error HttpPostFailure(const char* step, long code) {
    char text[2048];
    return Formatted(std::snprintf(text, sizeof text, "FAILED %s[%ld]", step, code), text);
}

std::runtime_error HttpStatusFailure(long status) {
    char text[2048];
    return Formatted(
        std::snprintf(text, sizeof text, "FAILED Response HTTP STATUS is [%ld]", status), text);
}
