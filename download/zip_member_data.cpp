/*
 * Turns one archive member into checked bytes, and can write such bytes sparsely to a file. Read
 * picks one of three paths by method and size; all of them pass their output through Deliver,
 * which extends the checksum, feeds the sink and then asks step whether to go on. The buffers and
 * decompressors live in MemberBuffers and are reused, so each path first makes the buffers large
 * enough and Streamed also clears what the last member left. HoleWriter needs its Finish call
 * after the last block.
 */
#include "download/zip_member_data.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include <libdeflate.h>
#include <zlib.h>

#include "download/file_descriptor.h"

namespace {

// Data moves in blocks of this size; a block takes a few milliseconds to
// inflate or write, which keeps the stop and pause points close together.
constexpr size_t kBlock = 1 << 20;
// Deflated members up to this size (both ways) are inflated in one call. It
// bounds each thread's two buffers, and so the memory of the whole pool.
constexpr uint64_t kWholeLimit = 4 << 20;
// Holes smaller than a file-system block would save nothing.
constexpr size_t kSmallestHole = 4096;

// Comparing the block with itself shifted by one byte shows that each byte equals the next, so a
// zero first byte proves them all zero. The size test comes first because size - 1 would wrap for
// an empty block.
bool AllZero(const char* data, size_t size) {
    return size > 0 && data[0] == 0 && std::memcmp(data, data + 1, size - 1) == 0;
}

}  // namespace

struct MemberBuffers::Inflaters {
    // Negative window bits select raw deflate, the form zip stores, with no zlib header or
    // trailer. If set-up fails, ok stays false and Streamed refuses the member.
    Inflaters() { stream.ok = inflateInit2(&stream.z, -MAX_WBITS) == Z_OK; }
    ~Inflaters() {
        if (stream.ok) {
            inflateEnd(&stream.z);
        }
        if (whole != nullptr) {
            libdeflate_free_decompressor(whole);
        }
    }
    struct {
        z_stream z{};
        bool ok = false;
    } stream;
    libdeflate_decompressor* whole = libdeflate_alloc_decompressor();
};

MemberBuffers::MemberBuffers() : inflaters(std::make_unique<Inflaters>()) {}
// Defined here because unique_ptr needs the complete Inflaters type to delete it.
MemberBuffers::~MemberBuffers() = default;

// Any method but stored is taken as deflate, so the caller must filter out others. The checksum is
// known only at the end: on WrongCrc the sink has already received all the data, and the caller
// must discard it.
MemberResult MemberReader::Read(const ZipMember& member, uint64_t offset, const Sink& sink,
                                const Step& step) {
    uint32_t crc = 0;
    MemberResult result = MemberResult::Damaged;
    // A missing libdeflate decompressor is no failure: small members then go through zlib as well.
    if (member.method == kZipStored) {
        result = Stored(member, offset, sink, step, crc);
    } else if (member.uncompressedSize <= kWholeLimit && member.compressedSize <= kWholeLimit &&
               buffers.inflaters->whole != nullptr) {
        result = Whole(member, offset, sink, step, crc);
    } else {
        result = Streamed(member, offset, sink, step, crc);
    }
    if (result == MemberResult::Whole && crc != member.crc) {
        return MemberResult::WrongCrc;
    }
    return result;
}

// Step runs only after the sink has accepted the block, so it counts delivered bytes. Its false
// gives Abandoned even after the last block.
MemberResult MemberReader::Deliver(const char* data, size_t size, const Sink& sink,
                                   const Step& step, uint32_t& crc) {
    crc = libdeflate_crc32(crc, data, size);
    if (!sink(data, size)) {
        return MemberResult::WriteFailed;
    }
    return step(size) ? MemberResult::Whole : MemberResult::Abandoned;
}

MemberResult MemberReader::Stored(const ZipMember& member, uint64_t offset, const Sink& sink,
                                  const Step& step, uint32_t& crc) {
    if (member.compressedSize != member.uncompressedSize) {
        return MemberResult::WrongSize;
    }
    buffers.in.resize(
        std::max<size_t>(buffers.in.size(), std::min<uint64_t>(kBlock, member.compressedSize)));
    // An empty member skips the loop, leaving the checksum at 0 and the sink uncalled.
    for (uint64_t done = 0; done < member.compressedSize;) {
        const size_t size = static_cast<size_t>(
            std::min<uint64_t>(member.compressedSize - done, buffers.in.size()));
        if (ReadFully(fd, buffers.in.data(), size, offset + done) != size) {
            return MemberResult::ReadFailed;
        }
        const MemberResult delivered = Deliver(buffers.in.data(), size, sink, step, crc);
        if (delivered != MemberResult::Whole) {
            return delivered;
        }
        done += size;
    }
    return MemberResult::Whole;
}

MemberResult MemberReader::Whole(const ZipMember& member, uint64_t offset, const Sink& sink,
                                 const Step& step, uint32_t& crc) {
    const auto in = static_cast<size_t>(member.compressedSize);
    const auto out = static_cast<size_t>(member.uncompressedSize);
    // The extra byte keeps both vectors non-empty, so data() is a usable pointer even for a member
    // of size 0.
    buffers.in.resize(std::max<size_t>(buffers.in.size(), in + 1));
    buffers.out.resize(std::max<size_t>(buffers.out.size(), out + 1));
    if (ReadFully(fd, buffers.in.data(), in, offset) != in) {
        return MemberResult::ReadFailed;
    }
    size_t produced = 0;
    // Asking for the produced count makes libdeflate report a short output as success, so the
    // length has to be compared below. With 100 bytes declared, a stream of 120 gives
    // INSUFFICIENT_SPACE and one of 80 gives success with produced at 80; both are WrongSize.
    const libdeflate_result result =
        libdeflate_deflate_decompress_ex(buffers.inflaters->whole, buffers.in.data(), in,
                                         buffers.out.data(), out, nullptr, &produced);
    if (result == LIBDEFLATE_INSUFFICIENT_SPACE ||
        (result == LIBDEFLATE_SUCCESS && produced != out)) {
        return MemberResult::WrongSize;
    }
    if (result != LIBDEFLATE_SUCCESS) {
        return MemberResult::Damaged;
    }
    for (size_t done = 0; done < out;) {
        const size_t size = std::min(out - done, kBlock);
        const MemberResult delivered = Deliver(buffers.out.data() + done, size, sink, step, crc);
        if (delivered != MemberResult::Whole) {
            return delivered;
        }
        done += size;
    }
    return MemberResult::Whole;
}

MemberResult MemberReader::Streamed(const ZipMember& member, uint64_t offset, const Sink& sink,
                                    const Step& step, uint32_t& crc) {
    auto& stream = buffers.inflaters->stream;
    if (!stream.ok || inflateReset(&stream.z) != Z_OK) {
        return MemberResult::Damaged;
    }
    buffers.in.resize(std::max(buffers.in.size(), kBlock));
    buffers.out.resize(std::max(buffers.out.size(), kBlock));
    z_stream& z = stream.z;
    uint64_t read = 0;
    uint64_t produced = 0;
    // inflateReset leaves the input fields alone, so input left over from an earlier member is
    // dropped here; this also forces the first read.
    z.avail_in = 0;
    for (;;) {
        // Refilled only once zlib has used up the block, since reading overwrites the bytes
        // next_in points to.
        if (z.avail_in == 0 && read < member.compressedSize) {
            const size_t size = static_cast<size_t>(
                std::min<uint64_t>(member.compressedSize - read, buffers.in.size()));
            if (ReadFully(fd, buffers.in.data(), size, offset + read) != size) {
                return MemberResult::ReadFailed;
            }
            read += size;
            z.next_in = reinterpret_cast<Bytef*>(buffers.in.data());
            z.avail_in = static_cast<uInt>(size);
        }
        // The whole output buffer is free again each round, because Deliver has already passed on
        // what the previous one produced.
        z.next_out = reinterpret_cast<Bytef*>(buffers.out.data());
        z.avail_out = static_cast<uInt>(buffers.out.size());
        const int code = inflate(&z, Z_NO_FLUSH);
        const size_t size = buffers.out.size() - z.avail_out;
        produced += size;
        // Past the declared size the member is wrong whatever follows; stop
        // before writing more than the directory promised.
        if (produced > member.uncompressedSize) {
            return MemberResult::WrongSize;
        }
        if (size > 0) {
            const MemberResult delivered = Deliver(buffers.out.data(), size, sink, step, crc);
            if (delivered != MemberResult::Whole) {
                return delivered;
            }
        }
        if (code == Z_STREAM_END) {
            break;
        }
        // No progress with all input consumed means the stream was cut off before its end mark. If
        // the declared length was nevertheless reached, only the end is missing, which counts as
        // Damaged. While input remains to be read, Z_BUF_ERROR is harmless and the loop refills.
        if (code == Z_BUF_ERROR && z.avail_in == 0 && read == member.compressedSize) {
            return produced < member.uncompressedSize ? MemberResult::WrongSize
                                                      : MemberResult::Damaged;
        }
        if (code != Z_OK && code != Z_BUF_ERROR) {
            return MemberResult::Damaged;
        }
    }
    return produced == member.uncompressedSize ? MemberResult::Whole : MemberResult::WrongSize;
}

bool HoleWriter::Write(const char* data, size_t size) {
    if (size >= kSmallestHole && AllZero(data, size)) {
        offset += size;
        endsInHole = true;
        return true;
    }
    // A positioned write lands after any skipped hole without a seek; offset itself moves only
    // once the block is written in full.
    auto at = static_cast<off_t>(offset);
    if (WriteFully(fd, data, size, &at) != size) {
        return false;
    }
    offset += size;
    endsInHole = false;
    return true;
}

bool HoleWriter::Finish() {
    // Skipping zeros does not lengthen the file: after 1 MiB of data and 1 MiB of zeros it is
    // still 1 MiB long, and ftruncate extends it to 2 MiB. A final written block has already set
    // the length.
    return !endsInHole || ::ftruncate(fd, static_cast<off_t>(offset)) == 0;
}
