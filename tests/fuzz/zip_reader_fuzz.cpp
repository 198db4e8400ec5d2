// The zip reader: an archive's directory (ZIP64 fields too), its members'
// local headers, and their data stored or inflated, as the extraction reads
// them from a downloaded archive.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "download/file_descriptor.h"
#include "download/zip_directory.h"
#include "download/zip_member_data.h"

namespace {

// Declared sizes are the reader's bound on what it produces: this many bytes
// per input keep each run short while the streaming inflate is still reached
// (it takes members over 4 MiB).
constexpr uint64_t kBudget = 16 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int fd = memfd_create("zip_reader_fuzz", MFD_CLOEXEC);
    off_t at = 0;
    if (fd < 0 || ftruncate(fd, 0) != 0 ||
        WriteFully(fd, reinterpret_cast<const char*>(data), size, &at) != size) {
        return 0;
    }
    const auto members = ReadZipDirectory(fd, size);
    if (!members) {
        return 0;
    }
    MemberBuffers buffers;
    MemberReader reader(fd, buffers);
    uint64_t budget = kBudget;
    for (const ZipMember& member : *members) {
        (void)member.UnixMode();
        if (member.Encrypted() || (member.method != kZipStored && member.method != kZipDeflated) ||
            member.uncompressedSize > budget) {
            continue;
        }
        budget -= member.uncompressedSize;
        const auto offset = ZipDataOffset(fd, size, member);
        if (!offset) {
            continue;
        }
        uint64_t delivered = 0;
        uint64_t stepped = 0;
        const MemberResult result = reader.Read(
            member, *offset,
            [&delivered](const char*, size_t bytes) {
                delivered += bytes;
                return true;
            },
            [&stepped](uint64_t bytes) {
                stepped += bytes;
                return true;
            });
        // Whatever the input, never more than declared; all of it when whole.
        if (delivered != stepped || delivered > member.uncompressedSize ||
            (result == MemberResult::Whole && delivered != member.uncompressedSize)) {
            std::abort();
        }
    }
    return 0;
}
