/*
 * Gives minizip one seekable output stream that is really a row of piece files. The constructor
 * fills the table of callbacks, which find their object again through the opaque pointer and share
 * position and end, both counted over the whole archive. WriteHere maps position to a piece and an
 * offset in it, and PieceFile opens pieces as they are first needed. Callbacks cannot throw
 * through C code, so the first failure is kept as text and shows in Error and Finish.
 */
#include "tools/pack/piece_writer.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// The joiner names pieces with three digits.
constexpr size_t kMaxPieces = 999;

PieceWriter* Self(voidpf opaque) {
    return static_cast<PieceWriter*>(opaque);
}

}  // namespace

// The table holds this object's address, so the object must stay where it is while the table is in
// use.
PieceWriter::PieceWriter(std::string folder, std::string name, uint64_t pieceSize)
    : folder(std::move(folder)), name(std::move(name)), pieceSize(pieceSize) {
    functions.zopen64_file = &PieceWriter::Open;
    functions.zread_file = &PieceWriter::Read;
    functions.zwrite_file = &PieceWriter::Write;
    functions.ztell64_file = &PieceWriter::Tell;
    functions.zseek64_file = &PieceWriter::Seek;
    functions.zclose_file = &PieceWriter::Close;
    functions.zerror_file = &PieceWriter::Error;
    functions.opaque = this;
}

std::string PieceWriter::PieceName(const std::string& name, size_t number) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%03zu", number);
    return name + suffix;
}

// With an end of 2500 and pieces of 1000 the sizes are 1000, 1000 and 500; an end of 2000 gives
// two pieces, not an empty third. The last field is left empty here.
std::vector<ManifestPiece> PieceWriter::Pieces() const {
    std::vector<ManifestPiece> pieces;
    for (uint64_t start = 0, number = 1; start < end; start += pieceSize, ++number) {
        pieces.push_back({PieceName(name, number), std::min(pieceSize, end - start), {}});
    }
    return pieces;
}

// The files are not shortened, so fewer bytes than there were from offset on would leave part of
// the old end behind.
bool PieceWriter::ReplaceTail(uint64_t offset, std::string_view bytes) {
    if (offset > end || bytes.size() < end - offset) {
        Fail("the archive writer replaced its end with fewer bytes");
        return false;
    }
    position = offset;
    return WriteHere(bytes.data(), bytes.size());
}

bool PieceWriter::Finish() {
    for (auto& file : files) {
        // fsync so that a publish right after packing cannot ship a piece
        // the disk has not yet got.
        if (file->IsOpen() && (::fsync(file->get()) != 0 || !file->Close())) {
            Fail(std::string("cannot finish a piece: ") + std::strerror(errno));
        }
    }
    // Also false when an earlier write failed, even if every piece closed well.
    return failure.empty();
}

// Keeps the first text, since later failures tend to follow from it.
void PieceWriter::Fail(const std::string& text) {
    if (failure.empty()) {
        failure = text;
    }
}

// index counts from 0, the names from 1. A piece is truncated when first opened; going back to it
// later uses the same descriptor, so what it holds is kept.
int PieceWriter::PieceFile(size_t index) {
    if (index >= kMaxPieces) {
        Fail("the archive needs more than 999 pieces: choose a larger --piece-size");
        return -1;
    }
    while (files.size() <= index) {
        files.push_back(std::make_unique<FileDescriptor>());
    }
    FileDescriptor& file = *files[index];
    if (!file.IsOpen()) {
        const std::string path = folder + "/" + PieceName(name, index + 1);
        file.Reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (!file.IsOpen()) {
            Fail("cannot create " + path + ": " + std::strerror(errno));
            return -1;
        }
    }
    return file.get();
}

// With pieces of 1000, 100 bytes at position 950 go as 50 to the end of the first piece and 50 to
// the start of the second.
bool PieceWriter::WriteHere(const char* data, size_t size) {
    while (size > 0) {
        const size_t index = static_cast<size_t>(position / pieceSize);
        off_t offset = static_cast<off_t>(position % pieceSize);
        const size_t count =
            static_cast<size_t>(std::min<uint64_t>(size, pieceSize - position % pieceSize));
        const int fd = PieceFile(index);
        if (fd < 0) {
            return false;
        }
        if (WriteFully(fd, data, count, &offset) != count) {
            Fail("cannot write " + PieceName(name, index + 1) + ": " + std::strerror(errno));
            return false;
        }
        data += count;
        size -= count;
        position += count;
        // Rewriting earlier bytes moves position back but must not shrink the archive.
        end = std::max(end, position);
    }
    return true;
}

// The opaque pointer doubles as the stream, since there is just one; null tells minizip that
// opening failed.
voidpf PieceWriter::Open(voidpf opaque, const void*, int mode) {
    // Only a new archive is written; appending or reading is not offered.
    if ((mode & ZLIB_FILEFUNC_MODE_CREATE) == 0) {
        return nullptr;
    }
    return opaque;
}

uLong PieceWriter::Read(voidpf opaque, voidpf, void*, uLong) {
    Self(opaque)->Fail("the archive writer asked to read");
    return 0;
}

// On failure it returns 0, a short count that minizip takes as a write error.
uLong PieceWriter::Write(voidpf opaque, voidpf, const void* buffer, uLong size) {
    return Self(opaque)->WriteHere(static_cast<const char*>(buffer), size) ? size : 0;
}

ZPOS64_T PieceWriter::Tell(voidpf opaque, voidpf) {
    return Self(opaque)->position;
}

// Moves position without touching a file; a piece is opened at the next write.
long PieceWriter::Seek(voidpf opaque, voidpf, ZPOS64_T offset, int origin) {
    PieceWriter* self = Self(opaque);
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET:
            self->position = offset;
            return 0;
        case ZLIB_FILEFUNC_SEEK_CUR:
            self->position += offset;
            return 0;
        case ZLIB_FILEFUNC_SEEK_END:
            self->position = self->end + offset;
            return 0;
        default:
            return -1;
    }
}

// The pieces stay open: the end records may still be replaced (Finish).
int PieceWriter::Close(voidpf, voidpf) {
    return 0;
}

// Stays at 1 once something has failed, as failure is not cleared here.
int PieceWriter::Error(voidpf opaque, voidpf) {
    return Self(opaque)->failure.empty() ? 0 : 1;
}
