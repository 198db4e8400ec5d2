// SHA-256 digests of byte streams: pieces, archive members and installed
// files are hashed block by block as they pass.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

using Sha256Digest = std::array<unsigned char, 32>;

// One digest in the making. Update any number of times, then Finish once.
// One thread at a time; separate objects on any threads. Raises
// std::runtime_error only when the crypto library itself fails.
class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void Update(const void* bytes, size_t size);
    Sha256Digest Finish();

  private:
    struct State;
    std::unique_ptr<State> state;
};

// The digest of bytes in one call.
Sha256Digest Sha256Of(std::string_view bytes);

// 64 lower-case hex digits.
std::string Sha256Hex(const Sha256Digest& digest);

// The digest written as 64 hex digits (lower case only, as Sha256Hex writes
// them); nothing for any other text.
std::optional<Sha256Digest> ParseSha256Hex(std::string_view hex);
