/*
 * Turns files held in memory into the pieces and manifest of a published version. PublishGame lays
 * the members out in one byte stream, noting where each one's data starts, then cuts the stream
 * into hashed pieces and writes the manifest that describes both. PieceUrls later derives the
 * download addresses from that manifest, in piece order.
 */
#include "install/published_game.h"

#include <fstream>
#include <random>
#include <set>
#include <stdexcept>

#include "download/worker_fixtures.h"
#include "platform/sha256.h"

namespace test {

namespace {

// Index 0 gives "game.zip.001". Three digits are a minimum, so index 999 gives "game.zip.1000".
std::string PieceName(size_t index) {
    char name[32];
    std::snprintf(name, sizeof name, "game.zip.%03zu", index + 1);
    return name;
}

}  // namespace

PublishedGame PublishGame(const std::string& folder, const std::string& version,
                          const std::vector<GameFile>& files, uint64_t pieceSize,
                          const std::vector<std::string>& updatesFrom) {
    PublishedGame game;
    game.manifest.version = version;
    game.manifest.updatesFrom = updatesFrom;
    std::string stream;
    std::set<std::string> folders;
    for (const GameFile& file : files) {
        // "Game/data/1.map" adds "Game" and "Game/data". The set drops repeats and sorts a parent
        // before its children.
        for (size_t slash = file.path.find('/'); slash != std::string::npos;
             slash = file.path.find('/', slash + 1)) {
            folders.insert(file.path.substr(0, slash));
        }
        // Where a local header would be.
        stream.append(30 + file.path.size(), 'H');
        const std::string data = file.deflate ? Deflate(file.content) : file.content;
        ManifestMember member;
        member.path = file.path;
        member.size = file.content.size();
        member.mode = file.mode;
        member.modified = 1700000000;
        member.sha256 = Sha256Of(file.content);
        // Taken after the gap and before the data is appended: a first file "Game/a" starts at 30
        // + 6 = 36. Offsets count through the whole stream, not within a piece.
        member.offset = stream.size();
        member.compressedSize = data.size();
        member.method = file.deflate ? kMethodDeflated : kMethodStored;
        game.manifest.members.push_back(member);
        stream += data;
    }
    stream += "central directory";
    for (const std::string& path : folders) {
        game.manifest.folders.push_back({path, 0755, 1700000000});
    }
    // pieceSize has to be above zero for the loop to advance.
    for (uint64_t at = 0; at < stream.size(); at += pieceSize) {
        const std::string bytes = stream.substr(at, pieceSize);
        const std::string name = PieceName(game.pieceFiles.size());
        game.pieceFiles.push_back(folder + "/" + name);
        std::ofstream(game.pieceFiles.back(), std::ios::binary) << bytes;
        game.manifest.pieces.push_back({name, bytes.size(), Sha256Of(bytes)});
    }
    game.manifestBytes = WriteGameManifest(game.manifest);
    std::ofstream(folder + "/manifest.xml", std::ios::binary) << game.manifestBytes;
    // Read back as the program would: what the reader refuses fails here.
    game.manifest = ReadGameManifest(game.manifestBytes);
    return game;
}

std::vector<std::string> PieceUrls(const PublishedGame& game, const std::string& base) {
    std::vector<std::string> urls;
    for (const ManifestPiece& piece : game.manifest.pieces) {
        urls.push_back(base + "/" + piece.name);
    }
    return urls;
}

std::string Incompressible(size_t size, uint32_t seed) {
    // The standard fixes this generator's sequence, so a seed gives the same bytes on each run.
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(random());
    }
    return bytes;
}

}  // namespace test
