/*
 * Converts between UTF-8 text and file-system paths through char8_t strings, which std::filesystem
 * takes as UTF-8 whatever the platform's own encoding.
 */
#include "platform/utf8_files.h"

namespace utf8 {

std::filesystem::path ToPath(std::string_view text) {
    return std::filesystem::path(
        std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string FromPath(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace utf8
