/*
 * Walks the manifest's members in offset order while the joined pieces stream past, decoding each
 * one's byte range. Feed advances position, opens a Current when it reaches the next member's
 * offset and closes it at the end of the range, where a match is counted or a problem recorded.
 * SkipTo jumps over bytes that did not arrive, and Finish uses it to report whatever was not
 * reached.
 */
#include "tools/pack/member_verifier.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "download/file_descriptor.h"
#include "install/member_decoder.h"

// The decoder writes each member's bytes: here they are only hashed.
struct MemberVerifier::Current {
    explicit Current(const ManifestMember& member)
        : member(member),
          sink(::open("/dev/null", O_WRONLY | O_CLOEXEC)),
          decoder(member, sink.get()) {
        if (!sink.IsOpen()) {
            throw std::system_error(errno, std::generic_category(), "/dev/null");
        }
    }

    const ManifestMember& member;
    FileDescriptor sink;
    MemberDecoder decoder;
};

// Keeps pointers into manifest.members, so the manifest must outlive the verifier and its list
// must not change.
MemberVerifier::MemberVerifier(const GameManifest& manifest) : manifest(manifest) {
    for (const ManifestMember& member : manifest.members) {
        byOffset.push_back(&member);
    }
    std::stable_sort(
        byOffset.begin(), byOffset.end(),
        [](const ManifestMember* a, const ManifestMember* b) { return a->offset < b->offset; });
}

// Defined here, where Current is a complete type, as unique_ptr needs to delete it.
MemberVerifier::~MemberVerifier() = default;

void MemberVerifier::Report(const ManifestMember& member, const std::string& why) {
    problems.push_back(member.path + ": " + why);
}

void MemberVerifier::Start() {
    current = std::make_unique<Current>(*byOffset[next++]);
}

void MemberVerifier::End() {
    if (current->decoder.Finish()) {
        ++matched;
    } else {
        Report(current->member, "its data does not decode to its size and SHA-256");
    }
    current.reset();
}

// With a single member of 50 compressed bytes at offset 100, a first block of 200 is cut in three:
// 100 bytes passed over, 50 decoded, 50 passed over.
void MemberVerifier::Feed(const char* data, size_t size) {
    while (true) {
        // Members of no compressed bytes end where they start.
        while (!current && next < byOffset.size() && byOffset[next]->offset == position) {
            Start();
            if (current->member.compressedSize == 0) {
                End();
            }
        }
        // Tested after the loop above, so that an empty member starting right at the end of a
        // block is still finished.
        if (size == 0) {
            return;
        }
        uint64_t take = size;
        if (current) {
            take = std::min<uint64_t>(
                take, current->member.offset + current->member.compressedSize - position);
            current->decoder.Feed(data, static_cast<size_t>(take));
        } else if (next < byOffset.size()) {
            take = std::min<uint64_t>(take, byOffset[next]->offset - position);
        }
        data += take;
        size -= static_cast<size_t>(take);
        position += take;
        if (current && position == current->member.offset + current->member.compressedSize) {
            End();
        }
    }
}

// A member cut off midway is given up even if it ends past offset; one starting exactly at offset
// can still be checked.
void MemberVerifier::SkipTo(uint64_t offset) {
    if (current) {
        Report(current->member, "not checked: its piece did not arrive whole");
        current.reset();
    }
    while (next < byOffset.size() && byOffset[next]->offset < offset) {
        Report(*byOffset[next++], "not checked: its piece did not arrive whole");
    }
    position = offset;
}

std::vector<std::string> MemberVerifier::Finish() {
    SkipTo(UINT64_MAX);
    return problems;
}
