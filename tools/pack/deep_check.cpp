/*
 * Checks the published pieces and the members packed in them against the manifest, which must
 * first match the configuration itself. RunDeepCheck compares the two lists before it downloads
 * any piece, then streams each piece once, feeding the same blocks to its SHA-256 and to one
 * MemberVerifier that lives across all pieces. Nothing is kept whole but the manifest. The pieces
 * must be fetched in manifest order, since the verifier works by position in their joined bytes.
 */
#include "tools/pack/deep_check.h"

#include <stdexcept>
#include <string>

#include "config/game_manifest.h"
#include "platform/sha256.h"
#include "tools/pack/member_verifier.h"
#include "tools/pack/progress.h"

namespace {

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole text is returned.
std::string LastPart(const std::string& url) {
    return url.substr(url.rfind('/') + 1);
}

// The manifest, as the configuration says it must be; raises with the reason.
GameManifest FetchManifest(const PublishedSet& set, const CheckDeadline& deadline) {
    size_t limit = kMaxManifestBytes;
    // At most 11 digits are accepted, so std::stoull can neither fail nor overflow. Any other text
    // leaves only the general limit, and the SHA-256 decides.
    const bool sized = !set.manifestSize.empty() &&
                       set.manifestSize.find_first_not_of("0123456789") == std::string::npos &&
                       set.manifestSize.size() < 12;
    if (sized) {
        limit = std::min<size_t>(limit, std::stoull(set.manifestSize));
    }
    const std::string text = FetchDocument(set.manifestUrl, limit, deadline);
    // A longer body was already refused by the limit; this catches a shorter one.
    if (sized && text.size() != std::stoull(set.manifestSize)) {
        throw std::runtime_error("it has " + std::to_string(text.size()) +
                                 " bytes, the configuration says " + set.manifestSize);
    }
    const auto digest = ParseSha256Hex(set.manifestSha256);
    if (!digest || *digest != Sha256Of(text)) {
        throw std::runtime_error("its SHA-256 is not the one the configuration gives");
    }
    return ReadGameManifest(text);
}

}  // namespace

size_t RunDeepCheck(const PublishedSet& set, const CheckDeadline& deadline, std::FILE* out) {
    if (set.manifestUrl.empty()) {
        std::fprintf(out,
                     "FAIL  the configuration names no manifest, so --deep has nothing to check "
                     "against (pack it again with this tidewell-pack)\n");
        return 1;
    }
    GameManifest manifest;
    try {
        manifest = FetchManifest(set, deadline);
    } catch (const std::exception& error) {
        std::fprintf(out, "FAIL  %s: %s\n", set.manifestUrl.c_str(), error.what());
        return 1;
    }
    std::fprintf(out, "ok    %s (version %s, %zu members)\n", set.manifestUrl.c_str(),
                 manifest.version.c_str(), manifest.members.size());
    if (manifest.pieces.size() != set.files.size()) {
        std::fprintf(out, "FAIL  the manifest lists %zu pieces, the configuration %zu files\n",
                     manifest.pieces.size(), set.files.size());
        return 1;
    }
    size_t failed = 0;
    uint64_t total = 0;
    // File i must be piece i, by name and by size. Sizes are compared as text, so a configured
    // "0100" does not match a piece of 100 bytes.
    for (size_t i = 0; i < manifest.pieces.size(); ++i) {
        const ManifestPiece& piece = manifest.pieces[i];
        total += piece.size;
        if (LastPart(set.files[i].url) != piece.name ||
            set.files[i].hash != std::to_string(piece.size)) {
            std::fprintf(out, "FAIL  %s: the manifest has %s of %llu bytes in its place\n",
                         set.files[i].url.c_str(), piece.name.c_str(),
                         static_cast<unsigned long long>(piece.size));
            ++failed;
        }
    }
    if (failed > 0) {
        return failed;
    }
    MemberVerifier members(manifest);
    Progress progress("fetching", total);
    // Offset of the current piece in the joined pieces.
    uint64_t start = 0;
    for (size_t i = 0; i < manifest.pieces.size(); ++i) {
        const ManifestPiece& piece = manifest.pieces[i];
        const std::string& url = set.files[i].url;
        Sha256 hash;
        uint64_t received = 0;
        std::string problem =
            FetchStream(url, piece.size, deadline, [&](const char* data, size_t size) {
                hash.Update(data, size);
                members.Feed(data, size);
                received += size;
                progress.Advance(size);
            });
        // FetchStream stops a body that is too long, but a short one can end without an error.
        if (problem.empty() && received != piece.size) {
            problem = "it ends after " + std::to_string(received) + " bytes, the manifest says " +
                      std::to_string(piece.size);
        }
        if (!problem.empty()) {
            // Puts the verifier where the next piece begins. If the first piece has 100 bytes and
            // breaks off after 30, the second must still count from 100. A piece with a wrong hash
            // but the right length needs no skip.
            members.SkipTo(start + piece.size);
        } else if (hash.Finish() != piece.sha256) {
            problem = "its SHA-256 differs from the manifest (damaged or replaced on the server)";
        }
        if (problem.empty()) {
            std::fprintf(out, "ok    %s (SHA-256 as the manifest says)\n", url.c_str());
        } else {
            std::fprintf(out, "FAIL  %s: %s\n", url.c_str(), problem.c_str());
            ++failed;
        }
        std::fflush(out);
        start += piece.size;
    }
    progress.Finish();
    const std::vector<std::string> faults = members.Finish();
    for (const std::string& fault : faults) {
        std::fprintf(out, "FAIL  member %s\n", fault.c_str());
    }
    std::fprintf(out, "%zu of %zu members as the manifest says\n", members.Matched(),
                 manifest.members.size());
    // One damaged piece can count several times: once itself and once for each member reported
    // faulty.
    return failed + faults.size();
}
