// Unpacks one zip member's data and checks it against the directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "download/zip_directory.h"

// Buffers one thread keeps from member to member, so that a long run of
// members costs no allocation each.
class MemberBuffers {
  public:
    MemberBuffers();
    ~MemberBuffers();
    MemberBuffers(const MemberBuffers&) = delete;
    MemberBuffers& operator=(const MemberBuffers&) = delete;

  private:
    friend class MemberReader;
    struct Inflaters;
    std::vector<char> in;
    std::vector<char> out;
    std::unique_ptr<Inflaters> inflaters;
};

enum class MemberResult {
    Whole,        // every byte arrived and matched the size and checksum
    Abandoned,    // step asked to end
    ReadFailed,   // the archive could not be read
    WriteFailed,  // sink refused a block
    Damaged,      // the compressed data does not decode
    WrongSize,    // decoded to another length than the directory says
    WrongCrc,
};

// Reads a member of a stored or deflated method whose data starts at offset
// in the archive open as fd. Passes the data to sink block by block, in
// order; after each block calls step with its size, whose false ends the job.
// Stored members are copied; deflated ones are inflated whole (libdeflate)
// when small enough, else streamed through zlib.
class MemberReader {
  public:
    using Sink = std::function<bool(const char* data, size_t size)>;
    using Step = std::function<bool(uint64_t bytes)>;

    MemberReader(int fd, MemberBuffers& buffers) : fd(fd), buffers(buffers) {}
    MemberResult Read(const ZipMember& member, uint64_t offset, const Sink& sink, const Step& step);

  private:
    MemberResult Stored(const ZipMember& member, uint64_t offset, const Sink& sink,
                        const Step& step, uint32_t& crc);
    MemberResult Whole(const ZipMember& member, uint64_t offset, const Sink& sink, const Step& step,
                       uint32_t& crc);
    MemberResult Streamed(const ZipMember& member, uint64_t offset, const Sink& sink,
                          const Step& step, uint32_t& crc);
    MemberResult Deliver(const char* data, size_t size, const Sink& sink, const Step& step,
                         uint32_t& crc);

    int fd;
    MemberBuffers& buffers;
};

// Writes blocks to a new, empty file at increasing offsets; a block of zeros
// is left as a hole, so a member of zeros takes no room on disk.
class HoleWriter {
  public:
    explicit HoleWriter(int fd) : fd(fd) {}
    bool Write(const char* data, size_t size);
    // Gives the file its full length when it ends in a hole.
    bool Finish();

  private:
    int fd;
    uint64_t offset = 0;
    bool endsInHole = false;
};
