/*
 * Turns a game folder into a published set: an archive in pieces, a manifest, a language file and
 * the game configuration. RunPack checks folders, execute targets and names before it writes any
 * file, then builds everything in a staging folder inside the publish folder. The documents depend
 * on one another in order: the manifest needs the written pieces, and game.xml needs the
 * manifest's final text for its hash and size. PublishStaged then takes over the finished files,
 * and the staging folder is removed on success and failure alike.
 */
#include "tools/pack/pack_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include <wx/string.h>

#include "platform/atomic_file.h"
#include "platform/confined_path.h"
#include "platform/sha256.h"
#include "tools/pack/archive_writer.h"
#include "tools/pack/portable_names.h"
#include "tools/pack/progress.h"
#include "tools/pack/publish_documents.h"
#include "tools/pack/staged_set.h"

namespace fs = std::filesystem;

namespace {

// main prints the text after the program's name and exits with 1.
[[noreturn]] void Fail(const std::string& text) {
    throw std::runtime_error(text);
}

wxString Wide(const std::string& utf8) {
    return wxString::FromUTF8(utf8.data(), utf8.size());
}

// Used for the staged file, the entry in game.xml and the list of names to publish, which must
// agree.
constexpr const char* kManifestName = "manifest.xml";

// Removes the staging folder with whatever is left in it.
struct Staging {
    fs::path path;
    // Runs during unwinding as well, so removal errors are dropped rather than thrown.
    ~Staging() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

// The execute target relative to the game folder, normalised; raises when it
// leaves the folder or names no regular file. Windows starts programs without
// an execute bit, so only the others are warned about.
std::string ExecuteTarget(const fs::path& game, const ExecuteOption& option) {
    const std::string& execute = option.path;
    const auto joined = JoinConfined(Wide(game.string()), Wide(execute));
    if (!joined) {
        Fail("--execute must name a file inside the game folder: " + execute);
    }
    const std::string full = joined->utf8_string();
    struct stat info {};
    // stat follows symbolic links, so a link to a regular file is accepted.
    if (::stat(full.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        Fail("--execute names no file of the game folder: " + execute);
    }
    // One execute bit of the three (owner, group, others) is enough. A target given with plain
    // --execute has an empty os and is checked too, as it also applies to Linux.
    if ((info.st_mode & 0111) == 0 && option.os != "windows") {
        std::fprintf(stderr,
                     "tidewell-pack: warning: %s is not executable; the downloader can start "
                     "it only with its execute permission set\n",
                     execute.c_str());
    }
    // With the game in /srv/Game, /srv/Game/bin/run becomes bin/run.
    return fs::path(full).lexically_relative(game).generic_string();
}

void WriteDocument(const fs::path& path, const std::string& text) {
    if (!WriteFileAtomically(path.string(), text, 0644)) {
        Fail("cannot write " + path.string() + ": " + std::strerror(errno));
    }
}

}  // namespace

// Works byte by byte: "My Game (2)!" becomes "My-Game-2.zip". The space and the bracket give one
// "-" together, because a second is not added after a first, and the "-" made from ")!" is cut off
// at the end.
std::string ArchiveName(const std::string& folderName) {
    std::string name;
    for (const char c : folderName) {
        const auto byte = static_cast<unsigned char>(c);
        // The 0x80 test keeps the result independent of the locale: the bytes of an accented UTF-8
        // letter count as something else.
        const bool kept = byte < 0x80 && (std::isalnum(byte) != 0 || c == '.' || c == '_');
        if (kept) {
            name += c;
        } else if (!name.empty() && name.back() != '-') {
            name += '-';
        }
    }
    while (!name.empty() && name.back() == '-') {
        name.pop_back();
    }
    // True for an empty name as well as for one of dots alone, so "..." gives "game.zip".
    if (name.find_first_not_of('.') == std::string::npos) {
        name = "game";
    }
    return name + ".zip";
}

void RunPack(const PackOptions& options, std::FILE* out) {
    std::error_code error;
    // canonical resolves "." and symbolic links, so the folder's real name is what names the
    // archive and its top folder.
    const fs::path game = fs::canonical(options.gameFolder, error);
    if (error || !fs::is_directory(game)) {
        Fail("the game folder does not exist or is not a folder: " + options.gameFolder);
    }
    fs::create_directories(options.outFolder, error);
    const fs::path publish = fs::canonical(options.outFolder, error);
    if (error || !fs::is_directory(publish)) {
        Fail("cannot make the publish folder " + options.outFolder + ": " + error.message());
    }
    // Checked both ways round: with the publish folder inside the game, pieces of an earlier pack
    // could be packed as game files.
    if (IsInsideFolder(Wide(game.string()), Wide(publish.string())) ||
        IsInsideFolder(Wide(publish.string()), Wide(game.string()))) {
        Fail("the publish folder and the game folder must not contain each other");
    }
    const std::string top = game.filename().string();
    std::vector<ExecuteOption> executes;
    for (const ExecuteOption& execute : options.executes) {
        // The archive holds everything under the top folder, so bin/run in the folder Game is
        // started as Game/bin/run.
        executes.push_back({execute.os, top + "/" + ExecuteTarget(game, execute)});
    }
    const std::string title = options.title.empty() ? top : options.title;
    const std::string archive = ArchiveName(top);

    const std::vector<FolderEntry> entries = ListFolder(game.string());
    // The top folder's own name is checked along with the entries, since it is created on the
    // player's system too.
    std::vector<std::string> paths = {top};
    for (const FolderEntry& entry : entries) {
        paths.push_back(top + "/" + entry.name);
    }
    CheckPortableNames(paths, options.allowNonPortable);
    // mkdtemp replaces the X characters in place, so staging holds the real folder name
    // afterwards.
    std::string staging = (publish / ".tidewell-pack-XXXXXX").string();
    if (mkdtemp(staging.data()) == nullptr) {
        Fail("cannot write into the publish folder " + publish.string() + ": " +
             std::strerror(errno));
    }
    Staging cleanup{staging};
    WrittenArchive written =
        WriteArchive(game.string(), entries, top, staging, archive, options.pieceSize);
    GameManifest& manifest = written.manifest;
    // Must be set before the manifest is turned into text below, or the published file would lack
    // them.
    manifest.version = options.version;
    manifest.updatesFrom = options.updatesFrom;

    // Every document is written beside the pieces first: a failed write
    // leaves the published set as it was.
    const std::string manifestText = WriteGameManifest(manifest);
    WriteDocument(fs::path(staging) / kManifestName, manifestText);
    // The hash and size come from the same string that was written, so game.xml describes exactly
    // the staged manifest.
    PublishedGame published{title,
                            archive,
                            options.baseUrl,
                            manifest.pieces,
                            manifest.pieces.front().name,
                            executes,
                            options.service,
                            {kManifestName, Sha256Of(manifestText), manifestText.size()}};
    WriteDocument(fs::path(staging) / "language.xml", LanguageText(title));
    WriteDocument(fs::path(staging) / "game.xml", GameConfigText(published));

    // Pieces of an earlier, larger pack would be published with the new ones.
    std::vector<std::string> names;
    for (const ManifestPiece& piece : manifest.pieces) {
        names.push_back(piece.name);
    }
    std::vector<std::string> stale;
    for (const auto& item : fs::directory_iterator(publish, error)) {
        const std::string name = item.path().filename().string();
        // Matches the archive's name followed by "." and three digits. If the last pack made
        // Game.zip.001 to .005 and this one makes three pieces, .004 and .005 are stale. The
        // length is compared first, so that end() - 3 stays within the name.
        const bool piece = name.size() == archive.size() + 4 && name.rfind(archive + ".", 0) == 0 &&
                           std::all_of(name.end() - 3, name.end(), [](char c) {
                               return std::isdigit(static_cast<unsigned char>(c)) != 0;
                           });
        if (piece && std::find(names.begin(), names.end(), name) == names.end()) {
            stale.push_back(name);
        }
    }
    // The configuration last: it names everything before it.
    for (const char* document : {kManifestName, "language.xml", "game.xml"}) {
        names.push_back(document);
    }
    PublishStaged(staging, publish.string(), names, stale);

    std::fprintf(out, "packed %zu entries into %s in %zu piece%s in %s\n", written.entries,
                 FormatBytes(written.size).c_str(), manifest.pieces.size(),
                 manifest.pieces.size() == 1 ? "" : "s", publish.c_str());
    std::fprintf(out, "publish the pieces so that they answer at %s/%s..., then run\n",
                 options.baseUrl.c_str(), manifest.pieces.front().name.c_str());
    std::fprintf(out, "  tidewell-pack --check %s/game.xml --deep\n", options.baseUrl.c_str());
}
