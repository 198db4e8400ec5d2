/*
 * Fetches the manifest through a PieceStream that treats it as a single piece, after checking the
 * configured size and digest. The bytes are returned only when their SHA-256 matches, so callers
 * parse just the document the configuration names.
 */
#include "install/manifest_fetch.h"

#include <stdexcept>

#include "config/game_config.h"
#include "config/game_manifest.h"
#include "install/piece_stream.h"
#include "platform/sha256.h"

namespace {

// The digit test is needed besides the conversion, which by itself would take a sign such as "+5".
uint64_t ParseSize(const wxString& text) {
    unsigned long long size = 0;
    if (text.empty() || !text.ToULongLong(&size) ||
        text.find_first_not_of("0123456789") != wxString::npos) {
        throw std::runtime_error("The manifest's size is not a number : " +
                                 std::string(text.utf8_str()));
    }
    return size;
}

}  // namespace

std::string FetchManifest(const ManifestInfo& info, const CURLer::Abandon& abandon) {
    const uint64_t size = ParseSize(info.size);
    const std::optional<Sha256Digest> sha256 = ParseSha256Hex(std::string(info.sha256.utf8_str()));
    if (!sha256) {
        throw std::runtime_error("The manifest's sha256 is not 64 lower-case hex digits");
    }
    // Checked before the size is used to reserve memory and to form the range.
    if (size == 0 || size > kMaxManifestBytes) {
        throw std::runtime_error("The manifest's size is refused : " + std::to_string(size));
    }
    const std::string url(info.url.utf8_str());
    // The document as a one-piece stream: the same checked range request.
    PieceStream stream({{"manifest", size, *sha256}}, {url}, abandon);
    std::string bytes;
    bytes.reserve(size);
    // Returns only once exactly size bytes have arrived; a short reply or an abandoned read raises
    // instead.
    stream.Read(0, size, [&bytes](const char* data, size_t n) { bytes.append(data, n); });
    if (Sha256Of(bytes) != *sha256) {
        throw std::runtime_error("The manifest at " + url +
                                 " is not the one the configuration names");
    }
    return bytes;
}
