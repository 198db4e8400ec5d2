/*
 * Gives minizip a set of file callbacks backed by a two-block read cache. The constructor puts the
 * object itself in opaque; Open receives it there and returns it as the stream, which is how later
 * calls reach their reader. Seek changes only position, and Fill copies from a cached block or
 * loads one with pread at that position. A read error stays in failed until the next successful
 * Open, and Error reports it.
 */
#include "download/archive_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr size_t kBlock = 1 << 20;

}  // namespace

ArchiveReader::ArchiveReader() {
    functions.zopen64_file = &ArchiveReader::Open;
    functions.zread_file = &ArchiveReader::Read;
    functions.zwrite_file = &ArchiveReader::Write;
    functions.ztell64_file = &ArchiveReader::Tell;
    functions.zseek64_file = &ArchiveReader::Seek;
    functions.zclose_file = &ArchiveReader::Close;
    functions.zerror_file = &ArchiveReader::Error;
    functions.opaque = this;
}

voidpf ArchiveReader::Open(voidpf opaque, const void* filename, int mode) {
    auto* reader = static_cast<ArchiveReader*>(opaque);
    // A second Open is refused while an archive is open, since position and both blocks describe
    // one file.
    if (filename == nullptr || reader->file.IsOpen() ||
        (mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) {
        return nullptr;
    }
    reader->file.Reset(::open(static_cast<const char*>(filename), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!reader->file.IsOpen() || ::fstat(reader->file.get(), &info) != 0) {
        reader->file.Close();
        return nullptr;
    }
    reader->size = static_cast<uint64_t>(info.st_size);
    reader->position = 0;
    reader->failed = false;
    for (Block& block : reader->blocks) {
        block.bytes.resize(kBlock);
        // Length 0 matches no position, so bytes left from an earlier archive are never served.
        block.length = 0;
    }
    return reader;
}

uLong ArchiveReader::Read(voidpf, voidpf stream, void* buffer, uLong size) {
    return static_cast<ArchiveReader*>(stream)->Fill(static_cast<char*>(buffer), size);
}

uLong ArchiveReader::Fill(char* target, uLong wanted) {
    uLong done = 0;
    while (done < wanted) {
        Block* hit = nullptr;
        for (Block& block : blocks) {
            if (position >= block.start && position < block.start + block.length) {
                hit = &block;
            }
        }
        if (hit == nullptr) {
            // The block used longest ago is replaced. In a new reader both counters are 0, so the
            // first two loads fill blocks[0] and then blocks[1].
            Block& older = blocks[0].used <= blocks[1].used ? blocks[0] : blocks[1];
            const ssize_t got = ::pread(file.get(), older.bytes.data(), older.bytes.size(),
                                        static_cast<off_t>(position));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            // End of file gives a short count without setting failed; only an error sets it.
            if (got <= 0) {
                failed = failed || got < 0;
                break;
            }
            older.start = position;
            older.length = static_cast<size_t>(got);
            hit = &older;
        }
        hit->used = ++uses;
        // Blocks start where the miss happened, not at multiples of kBlock: a first read of 16384
        // bytes at 100 loads from 100, and the read after it copies from 16384 bytes into the
        // block.
        const size_t at = static_cast<size_t>(position - hit->start);
        const size_t step = std::min<size_t>(hit->length - at, wanted - done);
        std::memcpy(target + done, hit->bytes.data() + at, step);
        done += step;
        position += step;
    }
    return done;
}

uLong ArchiveReader::Write(voidpf, voidpf, const void*, uLong) {
    return 0;
}

ZPOS64_T ArchiveReader::Tell(voidpf, voidpf stream) {
    return static_cast<ArchiveReader*>(stream)->position;
}

long ArchiveReader::Seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* reader = static_cast<ArchiveReader*>(stream);
    uint64_t base = 0;
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET:
            base = 0;
            break;
        case ZLIB_FILEFUNC_SEEK_CUR:
            base = reader->position;
            break;
        case ZLIB_FILEFUNC_SEEK_END:
            base = reader->size;
            break;
        default:
            return -1;
    }
    // The sum is unsigned, so a negative offset converted to ZPOS64_T still moves back by
    // wrapping. A position past the end is accepted; the next Read then returns 0 bytes.
    reader->position = base + offset;
    return 0;
}

int ArchiveReader::Close(voidpf, voidpf stream) {
    return static_cast<ArchiveReader*>(stream)->file.Close() ? 0 : -1;
}

int ArchiveReader::Error(voidpf, voidpf stream) {
    return static_cast<ArchiveReader*>(stream)->failed ? 1 : 0;
}
