/*
 * Packs a listed folder into one zip archive, cut into pieces, and gathers the manifest that
 * describes it. Minizip builds the entries and writes through the PieceWriter's functions, whose
 * running size gives each member's data offset and packed length. Every file is read once, in
 * blocks that feed both the archive and its SHA-256. After the last entry the end records are
 * replaced, the pieces are finished, and only then are they read back for their own hashes.
 * Failures leave as std::runtime_error.
 */
#include "tools/pack/archive_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include <minizip/zip.h>
#include <zlib.h>

#include "download/file_descriptor.h"
#include "platform/sha256.h"
#include "tools/pack/piece_writer.h"
#include "tools/pack/progress.h"
#include "tools/pack/zip_end_records.h"

namespace {

constexpr size_t kBlock = 1 << 20;
// Deflate can grow incompressible data a little; entries this large get
// ZIP64 sizes from the start, since minizip cannot add them afterwards.
constexpr uint64_t kZip64Threshold = 0xF0000000u;
// Version 4.5 (ZIP64) and 2.0, made on Unix (3) so readers take the modes.
constexpr uLong kMadeByUnix = 3u << 8;
// General purpose flag bit 11, passed for folders and files alike, tells readers that the entry's
// name is UTF-8.
constexpr uLong kUtf8Names = 1u << 11;
constexpr uLong kDosDirectory = 0x10;

[[noreturn]] void Fail(const std::string& text) {
    throw std::runtime_error(text);
}

std::string ErrnoText() {
    return std::strerror(errno);
}

// Takes what follows the last dot of the last path part, in lower case: "data/A.PNG" gives "png".
// In "v1.2/readme" the dot comes before the slash, so the result is empty.
std::string LowerExtension(const std::string& name) {
    const size_t slash = name.find_last_of('/');
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return "";
    }
    std::string extension = name.substr(dot + 1);
    for (char& c : extension) {
        // The cast to unsigned char is needed because std::tolower is undefined for negative
        // values, which bytes of UTF-8 names can be.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return extension;
}

// Builds minizip's date and attributes for an entry. When the time cannot be converted, the date
// fields stay zero.
zip_fileinfo Info(const FolderEntry& entry) {
    zip_fileinfo info{};
    const time_t modified = static_cast<time_t>(entry.modified);
    struct tm local {};
    if (localtime_r(&modified, &local) != nullptr) {
        info.tmz_date.tm_sec = static_cast<uInt>(local.tm_sec);
        info.tmz_date.tm_min = static_cast<uInt>(local.tm_min);
        info.tmz_date.tm_hour = static_cast<uInt>(local.tm_hour);
        info.tmz_date.tm_mday = static_cast<uInt>(local.tm_mday);
        info.tmz_date.tm_mon = static_cast<uInt>(local.tm_mon);
        info.tmz_date.tm_year = static_cast<uInt>(local.tm_year + 1900);
    }
    // The Unix mode goes into the upper 16 bits and the DOS attributes into the low ones: a folder
    // with mode 040755 (0x41ED) becomes 0x41ED0010.
    info.external_fa = (static_cast<uLong>(entry.mode) & 0xFFFF) << 16;
    if (entry.directory) {
        info.external_fa |= kDosDirectory;
    }
    return info;
}

// Each piece read back from the disk: the bytes as published, after every
// rewrite of a local header.
void HashPieces(const std::string& folder, std::vector<ManifestPiece>& pieces, uint64_t total) {
    Progress progress("hashing", total);
    std::vector<char> block(kBlock);
    for (ManifestPiece& piece : pieces) {
        const std::string path = folder + "/" + piece.name;
        FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!file.IsOpen()) {
            Fail("cannot read " + path + ": " + ErrnoText());
        }
        Sha256 hash;
        uint64_t done = 0;
        while (done < piece.size) {
            // The last read is cut to what the piece still holds: 2.5 MiB is read as 1 MiB, 1 MiB
            // and 512 KiB. Anything shorter than asked counts as a failure.
            const size_t want =
                static_cast<size_t>(std::min<uint64_t>(block.size(), piece.size - done));
            const size_t got = ReadFully(file.get(), block.data(), want, done);
            if (got != want) {
                Fail("cannot read " + path + ": " + ErrnoText());
            }
            hash.Update(block.data(), got);
            done += got;
            progress.Advance(got);
        }
        piece.sha256 = hash.Finish();
    }
    progress.Finish();
}

// The top folder itself has an empty name and becomes just top; without this case it would end in
// a stray slash.
std::string ArchivePath(const std::string& top, const FolderEntry& entry) {
    return entry.name.empty() ? top : top + "/" + entry.name;
}

// Closes the archive when an exception leaves WriteArchive early; on the normal path the handle is
// released first.
struct ZipCloser {
    void operator()(zipFile zip) const { zipClose(zip, nullptr); }
};

}  // namespace

bool LooksCompressed(const std::string& name, const std::string& sample) {
    static const char* const known[] = {"zip",  "gz",  "tgz",  "bz2",  "xz",  "zst",  "lz4",
                                        "7z",   "rar", "cab",  "png",  "jpg", "jpeg", "gif",
                                        "webp", "mp3", "ogg",  "opus", "mp4", "mkv",  "webm",
                                        "avi",  "mov", "flac", "jar",  "apk", "dds",  "ktx2"};
    const std::string extension = LowerExtension(name);
    if (std::find(std::begin(known), std::end(known), extension) != std::end(known)) {
        return true;
    }
    // A short sample says too little about the data, so such files are deflated unless their
    // extension is known. An empty file also ends here.
    if (sample.size() < 4096) {
        return false;
    }
    // compressBound gives the largest size the result can have, so the buffer cannot be too small.
    // Level 1 keeps the trial quick.
    uLongf size = compressBound(static_cast<uLong>(sample.size()));
    std::string packed(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                  reinterpret_cast<const Bytef*>(sample.data()), static_cast<uLong>(sample.size()),
                  1) != Z_OK) {
        return false;
    }
    // Saving less than 3% is not worth the time it costs every player.
    return size * 100 >= sample.size() * 97;
}

WrittenArchive WriteArchive(const std::string& folder, const std::vector<FolderEntry>& entries,
                            const std::string& top, const std::string& piecesFolder,
                            const std::string& archiveName, uint64_t pieceSize) {
    // Declared before zip and so destroyed after it: closing the archive during an exception still
    // writes through these functions.
    PieceWriter pieces(piecesFolder, archiveName, pieceSize);
    std::unique_ptr<void, ZipCloser> zip(
        zipOpen2_64(archiveName.c_str(), APPEND_STATUS_CREATE, nullptr, pieces.Functions()));
    if (!zip) {
        Fail("cannot start the archive: " + pieces.Failure());
    }
    uint64_t total = 0;
    for (const FolderEntry& entry : entries) {
        total += entry.size;
    }
    Progress progress("packing", total);
    std::vector<char> block(kBlock);
    // Minizip returns only a number, so the PieceWriter's own message is preferred when it has
    // one.
    auto check = [&](int result, const std::string& what) {
        if (result != ZIP_OK) {
            Fail(pieces.Failure().empty() ? "cannot write " + what + " into the archive"
                                          : pieces.Failure());
        }
    };

    std::vector<FolderEntry> all;
    // The top folder comes first, as an entry of its own. Mode 0755 and time 0 stand only if stat
    // fails; otherwise the folder's real values replace them.
    all.push_back({"", true, 0, S_IFDIR | 0755, 0, {}});
    struct stat topInfo {};
    if (::stat(folder.c_str(), &topInfo) == 0) {
        all.front().mode = static_cast<unsigned>(topInfo.st_mode);
        all.front().modified = static_cast<int64_t>(topInfo.st_mtime);
    }
    all.insert(all.end(), entries.begin(), entries.end());
    const FileDescriptor root = OpenGameFolder(folder);
    WrittenArchive written;
    GameManifest& manifest = written.manifest;
    for (const FolderEntry& entry : all) {
        const std::string path = ArchivePath(top, entry);
        // The closing slash marks a folder in the zip; the manifest gets the path without it.
        const std::string name = path + (entry.directory ? "/" : "");
        const zip_fileinfo info = Info(entry);
        if (entry.directory) {
            // A folder has no data: it is stored with method 0 and closed at once.
            check(zipOpenNewFileInZip4_64(zip.get(), name.c_str(), &info, nullptr, 0, nullptr, 0,
                                          nullptr, 0, 0, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                          Z_DEFAULT_STRATEGY, nullptr, 0, kMadeByUnix | 20,
                                          kUtf8Names, 0),
                  name);
            check(zipCloseFileInZip(zip.get()), name);
            manifest.folders.push_back({path, entry.mode & 07777, entry.modified});
            continue;
        }
        const std::string shown = folder + "/" + entry.name;
        const FileDescriptor file = OpenListedFile(root.get(), entry);
        // Reads the next block, trying again when a signal interrupts the call. A result of 0
        // means the end of the file, a negative one an error.
        const auto readBlock = [&] {
            ssize_t n;
            do {
                n = ::read(file.get(), block.data(), block.size());
            } while (n < 0 && errno == EINTR);
            return n;
        };
        // The first block is read before the entry is opened, because the method has to be chosen
        // from it. The loop below then writes this same block, so nothing is read twice.
        ssize_t got = readBlock();
        if (got < 0) {
            Fail("cannot read " + shown + ": " + ErrnoText());
        }
        const bool store =
            LooksCompressed(entry.name, std::string(block.data(), static_cast<size_t>(got)));
        // The threshold lies 256 MiB below 4 GiB, which leaves room for deflate's growth before a
        // 32-bit size would overflow.
        const bool zip64 = entry.size >= kZip64Threshold;
        check(
            zipOpenNewFileInZip4_64(zip.get(), name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                    store ? 0 : Z_DEFLATED, store ? 0 : Z_DEFAULT_COMPRESSION, 0,
                                    -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                                    kMadeByUnix | (zip64 ? 45 : 20), kUtf8Names, zip64 ? 1 : 0),
            name);
        // The local header is written whole when the entry opens: its data
        // starts at the archive's end.
        const uint64_t dataOffset = pieces.Size();
        // Covers the file's own bytes before compression, unlike the hashes of the pieces.
        Sha256 hash;
        uint64_t read = 0;
        while (got > 0) {
            check(zipWriteInFileInZip(zip.get(), block.data(), static_cast<unsigned>(got)), name);
            hash.Update(block.data(), static_cast<size_t>(got));
            read += static_cast<uint64_t>(got);
            progress.Advance(static_cast<uint64_t>(got));
            got = readBlock();
        }
        if (got < 0) {
            Fail("cannot read " + shown + ": " + ErrnoText());
        }
        // Both tests come before the member is recorded, so a file altered during reading stops
        // the packing. The loop runs to the end of the file, so the byte count shows growth as
        // well as loss.
        CheckUnchanged(file.get(), entry);
        if (read != entry.size) {
            Fail(shown + " changed while it was packed");
        }
        // Closing flushes what deflate still holds. The packed length below is right only after
        // that, as the archive's size less the data offset.
        check(zipCloseFileInZip(zip.get()), name);
        manifest.members.push_back({path, entry.size, entry.mode & 07777, entry.modified,
                                    hash.Finish(), dataOffset, pieces.Size() - dataOffset,
                                    store ? kMethodStored : kMethodDeflated});
    }
    const uint64_t directoryOffset = pieces.Size();
    // zipClose frees the handle whatever it returns, so ownership is given up first; otherwise
    // ZipCloser would close it a second time.
    const int closed = zipClose(zip.release(), nullptr);
    if (closed != ZIP_OK || !pieces.Failure().empty()) {
        Fail(pieces.Failure().empty() ? "cannot finish the archive" : pieces.Failure());
    }
    // What follows the last entry is the central directory and minizip's end records. With the
    // directory at 5000, 5322 bytes in all and 22 bytes of end records, the directory takes 300,
    // and the tail is replaced from 5300.
    const uint64_t directorySize =
        pieces.Size() - directoryOffset - MinizipEndLength(directoryOffset);
    if (!pieces.ReplaceTail(directoryOffset + directorySize,
                            ZipEndRecords(all.size(), directoryOffset, directorySize)) ||
        !pieces.Finish()) {
        Fail(pieces.Failure());
    }
    progress.Finish();
    manifest.pieces = pieces.Pieces();
    // Must follow Finish, since it reads the pieces from the disk. It fills in the hashes of the
    // manifest's own list.
    HashPieces(piecesFolder, manifest.pieces, pieces.Size());
    written.size = pieces.Size();
    written.entries = all.size();
    return written;
}
