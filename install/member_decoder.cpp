/*
 * Decodes one member while its bytes arrive and writes the result straight to a file descriptor.
 * Feed passes stored bytes on as they are and inflates deflated ones; both go through Write, which
 * limits the size and updates the digest. Bad data only sets damaged, after which Feed ignores its
 * input and Finish returns false, while a failing write raises. The member must outlive the
 * decoder, which keeps a reference to it.
 */
#include "install/member_decoder.h"

#include <zlib.h>

#include <cerrno>
#include <limits>
#include <system_error>
#include <vector>

#include "download/file_descriptor.h"

namespace {

constexpr size_t kOutBlock = size_t{256} << 10;

}  // namespace

struct MemberDecoder::Inflater {
    z_stream stream{};
    std::vector<unsigned char> out = std::vector<unsigned char>(kOutBlock);
    bool ended = false;

    Inflater() {
        // Raw deflate, as zip stores it.
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
            throw std::system_error(ENOMEM, std::generic_category(), "inflateInit2");
        }
    }
    ~Inflater() { inflateEnd(&stream); }
};

MemberDecoder::MemberDecoder(const ManifestMember& member, int fd)
    : member(member),
      fd(fd),
      inflater(member.method == kMethodDeflated ? std::make_unique<Inflater>() : nullptr) {}

MemberDecoder::~MemberDecoder() = default;

void MemberDecoder::Write(const char* data, size_t size) {
    // written never exceeds member.size, so the subtraction cannot wrap. With size 10 and 8
    // written, a block of 3 is refused whole.
    if (size > member.size - written) {
        damaged = true;
        return;
    }
    if (WriteFully(fd, data, size) != size) {
        throw std::system_error(errno, std::generic_category(), "write");
    }
    digest.Update(data, size);
    written += size;
}

void MemberDecoder::Feed(const char* data, size_t size) {
    if (damaged) {
        return;
    }
    if (!inflater) {
        Write(data, size);
        return;
    }
    z_stream& stream = inflater->stream;
    while (size > 0 && !damaged) {
        if (inflater->ended) {
            damaged = true;  // bytes after the end of the deflate stream
            return;
        }
        // zlib counts input in a uInt, so a larger block is passed in several chunks.
        const auto chunk =
            static_cast<uInt>(std::min<size_t>(size, std::numeric_limits<uInt>::max()));
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        stream.avail_in = chunk;
        // One chunk can inflate to far more than the output block, so the loop drains it until the
        // input is used up and the output block is no longer full.
        do {
            stream.next_out = inflater->out.data();
            stream.avail_out = static_cast<uInt>(inflater->out.size());
            const int result = inflate(&stream, Z_NO_FLUSH);
            if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
                damaged = true;
                return;
            }
            Write(reinterpret_cast<const char*>(inflater->out.data()),
                  inflater->out.size() - stream.avail_out);
            if (result == Z_STREAM_END) {
                inflater->ended = true;
                break;
            }
            // Z_BUF_ERROR means no progress was possible, which is normal when the last pass
            // filled the output exactly and no input is left. The next chunk or Feed call goes on
            // from here.
            if (result == Z_BUF_ERROR && stream.avail_out != 0) {
                break;
            }
        } while (!damaged && (stream.avail_in > 0 || stream.avail_out == 0));
        const size_t used = chunk - stream.avail_in;
        if (inflater->ended && stream.avail_in > 0) {
            damaged = true;
            return;
        }
        data += used;
        size -= used;
    }
}

bool MemberDecoder::Finish() {
    // A deflate stream cut short may have produced the right number of bytes, so its end marker
    // must have been seen too.
    return !damaged && (!inflater || inflater->ended) && written == member.size &&
           digest.Finish() == member.sha256;
}
