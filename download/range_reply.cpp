/*
 * Fetches reply headers from libcurl and parses the range ones strictly. Both parsers check a
 * fixed prefix, then eat numbers and separators from the front of a string_view through
 * ReadNumber, and give nullopt at the first thing out of form.
 */
#include "download/range_reply.h"

#include <charconv>
#include <string_view>

#include <curl/header.h>
#include <wx/string.h>

namespace {

// Takes leading digits off text, so "99/1000" leaves "/1000". A sign, a space or a value past 64
// bits fails and leaves text as it was.
bool ReadNumber(std::string_view& text, uint64_t& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc()) {
        return false;
    }
    text.remove_prefix(static_cast<size_t>(end - text.data()));
    return true;
}

}  // namespace

const char* ReplyHeader(CURL* easy, const char* name) {
    curl_header* header = nullptr;
    // Request -1 is the last one, so after a redirect the final reply is read. The value belongs
    // to libcurl and must be copied to outlive later calls on the handle.
    if (curl_easy_header(easy, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK ||
        header == nullptr) {
        return nullptr;
    }
    return header->value;
}

std::optional<ContentRange> ParseContentRange(const char* header) {
    if (header == nullptr) {
        return std::nullopt;
    }
    std::string_view text(header);
    constexpr std::string_view unit = "bytes ";
    if (text.substr(0, unit.size()) != unit) {
        return std::nullopt;
    }
    text.remove_prefix(unit.size());
    ContentRange range;
    if (!ReadNumber(text, range.first) || text.empty() || text.front() != '-') {
        return std::nullopt;
    }
    text.remove_prefix(1);
    if (!ReadNumber(text, range.last) || text.empty() || text.front() != '/' ||
        range.last < range.first) {
        return std::nullopt;
    }
    text.remove_prefix(1);
    if (text == "*") {
        return range;
    }
    uint64_t size = 0;
    // The last byte is inclusive: with size 1000, last may be 999 but not 1000. Text after the
    // size is refused too.
    if (!ReadNumber(text, size) || !text.empty() || range.last >= size) {
        return std::nullopt;
    }
    range.size = size;
    return range;
}

// The size in the "bytes */size" of a 416 reply.
std::optional<uint64_t> UnsatisfiedRangeSize(const char* header) {
    if (header == nullptr) {
        return std::nullopt;
    }
    std::string_view text(header);
    constexpr std::string_view unit = "bytes */";
    if (text.substr(0, unit.size()) != unit) {
        return std::nullopt;
    }
    text.remove_prefix(unit.size());
    uint64_t size = 0;
    if (!ReadNumber(text, size) || !text.empty()) {
        return std::nullopt;
    }
    return size;
}

bool HasContentEncoding(CURL* easy) {
    const char* encoding = ReplyHeader(easy, "Content-Encoding");
    return encoding != nullptr && wxString(encoding).CmpNoCase("identity") != 0;
}

// The cast matches %llu where uint64_t is another type, such as unsigned long.
wxString Decimal(uint64_t value) {
    return wxString::Format("%llu", static_cast<unsigned long long>(value));
}
