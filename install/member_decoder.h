// Turns a member's compressed bytes, as they arrive, into its file.
#pragma once

#include <cstddef>
#include <memory>

#include "config/game_manifest.h"
#include "platform/sha256.h"

class MemberDecoder {
  public:
    // Writes the member's uncompressed bytes to fd (open for writing, empty).
    MemberDecoder(const ManifestMember& member, int fd);
    ~MemberDecoder();
    MemberDecoder(const MemberDecoder&) = delete;
    MemberDecoder& operator=(const MemberDecoder&) = delete;

    // The next compressed bytes, in order. Data that does not decode, or that
    // decodes past the member's size, marks the member damaged and is not
    // written. Raises std::system_error (errno) when the file refuses a write.
    void Feed(const char* data, size_t size);
    // True when every compressed byte decoded to exactly the member's size
    // and SHA-256.
    bool Finish();

  private:
    void Write(const char* data, size_t size);

    struct Inflater;
    const ManifestMember& member;
    int fd;
    std::unique_ptr<Inflater> inflater;  // deflated members only
    Sha256 digest;
    uint64_t written = 0;
    bool damaged = false;
};
