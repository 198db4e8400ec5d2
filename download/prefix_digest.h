// The SHA-256 of a file's first bytes, taken while the file is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/sha256.h"

// Digests the bytes stored from the file's start without a hole, each byte
// once and in order: from the block just written where it continues the
// digest, else read back from the file (bytes written ahead of the prefix by
// other connections, just written and so most likely in the page cache). A
// file fetched in order is never read; one fetched in segments is read back
// as the prefix reaches them, so a wrong file is known as its last byte lands.
// One thread at a time.
class PrefixDigest {
  public:
    PrefixDigest();
    ~PrefixDigest();
    PrefixDigest(const PrefixDigest&) = delete;
    PrefixDigest& operator=(const PrefixDigest&) = delete;

    // Bytes [offset, offset + n) were just written to fd (open for reading),
    // and the file's bytes are now stored without a hole up to prefixEnd.
    // A read that fails leaves the rest for CatchUp.
    void Written(int fd, uint64_t offset, const char* data, size_t n, uint64_t prefixEnd);
    // Reads and digests the stored bytes not yet digested, up to prefixEnd,
    // in blocks with checkpoint before each (it may throw; what is digested
    // stays). False when the file holds fewer bytes.
    bool CatchUp(int fd, uint64_t prefixEnd, const std::function<void()>& checkpoint);
    // Where the digested bytes end.
    uint64_t end() const { return digested; }
    // Starts again from the file's start (its stored bytes were emptied or
    // cut back).
    void Reset();
    // The digest of the first end() bytes; starts again from the start.
    Sha256Digest Finish();

  private:
    // Reads [end(), upto) back from fd into the digest.
    bool ReadBack(int fd, uint64_t upto);

    std::unique_ptr<Sha256> digest;
    uint64_t digested = 0;
};
