// The file layer under minizip when it reads an archive.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <vector>

#include <minizip/ioapi.h>

#include "download/file_descriptor.h"

// Serves minizip's reads from large blocks read with pread. minizip seeks
// before every 16 KiB it reads; here a seek only moves a position, so reading
// an archive costs one system call per block instead of a seek and a read per
// 16 KiB. One archive per reader (the one unzOpen2_64 opens); read only; the
// reader must outlive the unzFile. One thread at a time.
class ArchiveReader {
  public:
    ArchiveReader();
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    // The functions to hand to unzOpen2_64.
    zlib_filefunc64_def* Functions() { return &functions; }
    // The open archive's descriptor, -1 before it is opened.
    int Descriptor() const { return file.get(); }

  private:
    static voidpf Open(voidpf opaque, const void* filename, int mode);
    static uLong Read(voidpf opaque, voidpf stream, void* buffer, uLong size);
    static uLong Write(voidpf opaque, voidpf stream, const void* buffer, uLong size);
    static ZPOS64_T Tell(voidpf opaque, voidpf stream);
    static long Seek(voidpf opaque, voidpf stream, ZPOS64_T offset, int origin);
    static int Close(voidpf opaque, voidpf stream);
    static int Error(voidpf opaque, voidpf stream);

    uLong Fill(char* target, uLong size);

    // Two blocks: minizip moves between the central directory at the end of
    // the archive and the entry it reads, and one block would be read again
    // for every entry.
    struct Block {
        std::vector<char> bytes;
        uint64_t start = 0;
        size_t length = 0;
        uint64_t used = 0;
    };

    zlib_filefunc64_def functions{};
    FileDescriptor file;
    uint64_t size = 0;
    uint64_t position = 0;
    Block blocks[2];
    uint64_t uses = 0;
    bool failed = false;
};
