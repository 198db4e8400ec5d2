// The file layer under minizip when it writes an archive: the archive's bytes
// go straight into numbered pieces of a fixed size (NAME.001, NAME.002, ...),
// so a split archive needs no second copy on disk.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <minizip/ioapi.h>

#include "download/file_descriptor.h"

class PieceWriter {
  public:
    // Pieces are folder + "/" + name + ".%03d"; at most 999 of them.
    PieceWriter(std::string folder, std::string name, uint64_t pieceSize);
    PieceWriter(const PieceWriter&) = delete;
    PieceWriter& operator=(const PieceWriter&) = delete;

    // The functions to hand to zipOpen2_64; the writer must outlive the zipFile.
    zlib_filefunc64_def* Functions() { return &functions; }

    // After zipClose: the archive's size, and each piece's file name and size.
    uint64_t Size() const { return end; }
    struct Piece {
        std::string fileName;
        uint64_t size;
    };
    std::vector<Piece> Pieces() const;
    // The first failure's text, empty when every write landed.
    const std::string& Failure() const { return failure; }

    static std::string PieceName(const std::string& name, size_t number);

  private:
    static voidpf Open(voidpf opaque, const void* filename, int mode);
    static uLong Read(voidpf opaque, voidpf stream, void* buffer, uLong size);
    static uLong Write(voidpf opaque, voidpf stream, const void* buffer, uLong size);
    static ZPOS64_T Tell(voidpf opaque, voidpf stream);
    static long Seek(voidpf opaque, voidpf stream, ZPOS64_T offset, int origin);
    static int Close(voidpf opaque, voidpf stream);
    static int Error(voidpf opaque, voidpf stream);

    bool WriteAt(const char* data, size_t size);
    int PieceFile(size_t index);
    void Fail(const std::string& text);

    std::string folder;
    std::string name;
    uint64_t pieceSize;
    zlib_filefunc64_def functions{};
    std::vector<std::unique_ptr<FileDescriptor>> files;
    uint64_t position = 0;
    uint64_t end = 0;
    std::string failure;
};
