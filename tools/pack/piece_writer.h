// The file layer under minizip when it writes an archive: the archive's bytes
// go straight into numbered pieces of a fixed size (NAME.001, NAME.002, ...),
// so a split archive needs no second copy on disk.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <string_view>

#include <minizip/ioapi.h>

#include "config/game_manifest.h"
#include "download/file_descriptor.h"

class PieceWriter {
  public:
    // Pieces are folder + "/" + name + ".%03d"; at most 999 of them.
    PieceWriter(std::string folder, std::string name, uint64_t pieceSize);
    PieceWriter(const PieceWriter&) = delete;
    PieceWriter& operator=(const PieceWriter&) = delete;

    // The functions to hand to zipOpen2_64; the writer must outlive the zipFile.
    zlib_filefunc64_def* Functions() { return &functions; }

    // The archive's size so far: where the next entry begins.
    uint64_t Size() const { return end; }
    // Writes bytes from offset on, where they replace the archive's end (the
    // end records, after zipClose): at least as many bytes as were there.
    // False on failure.
    bool ReplaceTail(uint64_t offset, std::string_view bytes);
    // After zipClose (which leaves the pieces open): flushes every piece to
    // the disk and closes it. False on failure.
    bool Finish();
    // Each piece's file name and size (the digests are not filled in).
    std::vector<ManifestPiece> Pieces() const;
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

    bool WriteHere(const char* data, size_t size);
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
