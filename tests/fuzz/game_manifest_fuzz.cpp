// The game manifest as the program reads it from a server, and the spans of
// every member it accepts.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "config/game_manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        const GameManifest manifest =
            ReadGameManifest(std::string_view(reinterpret_cast<const char*>(data), size));
        // An accepted manifest's ranges lie inside its pieces.
        for (const ManifestMember& member : manifest.members) {
            PieceSpansOf(manifest.pieces, member.offset, member.compressedSize);
        }
        // What was read writes back to a document that reads.
        ReadGameManifest(WriteGameManifest(manifest));
    } catch (const std::runtime_error&) {
    }
    return 0;
}
