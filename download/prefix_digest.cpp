/*
 * Keeps a running SHA-256 of a file from offset 0 up to digested. Written feeds it from memory
 * where the new block meets that point and through ReadBack elsewhere, while CatchUp only reads
 * back. The hash state and digested must move together, so Reset replaces both.
 */
#include "download/prefix_digest.h"

#include <algorithm>
#include <vector>

#include "download/file_descriptor.h"

namespace {

// Read back in blocks of this many bytes at most.
constexpr uint64_t kReadBlock = uint64_t{1} << 20;

}  // namespace

PrefixDigest::PrefixDigest() : digest(std::make_unique<Sha256>()) {}

PrefixDigest::~PrefixDigest() = default;

void PrefixDigest::Written(int fd, uint64_t offset, const char* data, size_t n,
                           uint64_t prefixEnd) {
    // Hashed bytes cannot be taken out again, so a prefix that shrank is digested anew from 0.
    if (prefixEnd < digested) {
        Reset();
    }
    while (digested < prefixEnd) {
        // With digested 100, a block [150, 250) and prefixEnd 300, ReadBack goes to 150, the block
        // gives 100 bytes, and ReadBack covers the last 50.
        if (offset <= digested && digested < offset + n) {
            const uint64_t take = std::min<uint64_t>(offset + n, prefixEnd) - digested;
            digest->Update(data + (digested - offset), static_cast<size_t>(take));
            digested += take;
        } else if (!ReadBack(fd, digested < offset ? std::min(offset, prefixEnd) : prefixEnd)) {
            return;
        }
    }
}

bool PrefixDigest::CatchUp(int fd, uint64_t prefixEnd, const std::function<void()>& checkpoint) {
    if (prefixEnd < digested) {
        Reset();
    }
    while (digested < prefixEnd) {
        checkpoint();
        if (!ReadBack(fd, std::min(prefixEnd, digested + kReadBlock))) {
            return false;
        }
    }
    return true;
}

bool PrefixDigest::ReadBack(int fd, uint64_t upto) {
    std::vector<char> block(static_cast<size_t>(std::min(upto - digested, kReadBlock)));
    while (digested < upto) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(upto - digested, block.size()));
        const size_t got = ReadFully(fd, block.data(), want, digested);
        // A short read is digested too, so a later call goes on exactly where the file ended.
        digest->Update(block.data(), got);
        digested += got;
        if (got < want) {
            return false;
        }
    }
    return true;
}

void PrefixDigest::Reset() {
    digest = std::make_unique<Sha256>();
    digested = 0;
}

Sha256Digest PrefixDigest::Finish() {
    const Sha256Digest done = digest->Finish();
    Reset();
    return done;
}
