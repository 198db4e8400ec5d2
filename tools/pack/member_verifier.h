// Checks the members a manifest lists against the bytes of its pieces as they
// stream past, joined in order: each member's range decoded (stored, or raw
// deflate) and hashed by the installer's own MemberDecoder, without keeping
// more than one block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/game_manifest.h"

class MemberVerifier {
  public:
    explicit MemberVerifier(const GameManifest& manifest);
    ~MemberVerifier();
    MemberVerifier(const MemberVerifier&) = delete;
    MemberVerifier& operator=(const MemberVerifier&) = delete;

    // The next bytes of the joined pieces.
    void Feed(const char* data, size_t size);
    // The stream goes on at offset (the next piece's start) after a piece
    // that did not arrive whole: members it held are left unchecked.
    void SkipTo(uint64_t offset);
    // After the last piece: one text per member that is not as the manifest
    // says ("path: reason") or could not be checked.
    std::vector<std::string> Finish();
    // Members found as the manifest says, so far.
    size_t Matched() const { return matched; }

  private:
    struct Current;
    void Start();
    void End();
    void Report(const ManifestMember& member, const std::string& why);

    const GameManifest& manifest;
    std::vector<const ManifestMember*> byOffset;
    size_t next = 0;
    uint64_t position = 0;
    std::unique_ptr<Current> current;
    std::vector<std::string> problems;
    size_t matched = 0;
};
