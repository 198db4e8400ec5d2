#include "tools/pack/member_verifier.h"

#include <zlib.h>

#include <algorithm>

#include "platform/sha256.h"

namespace {

constexpr size_t kOutBlock = 1 << 16;

}  // namespace

struct MemberVerifier::Current {
    explicit Current(const ManifestMember& member) : member(member) {
        if (member.method == kMethodDeflated) {
            inflating = inflateInit2(&stream, -MAX_WBITS) == Z_OK;
            damaged = !inflating;
        }
    }
    ~Current() {
        if (inflating) {
            inflateEnd(&stream);
        }
    }
    Current(const Current&) = delete;
    Current& operator=(const Current&) = delete;

    void Take(const char* data, size_t size) {
        if (damaged) {
            return;
        }
        if (member.method == kMethodStored) {
            Produce(data, size);
            return;
        }
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        stream.avail_in = static_cast<uInt>(size);
        while (stream.avail_in > 0 && !ended && !damaged) {
            stream.next_out = reinterpret_cast<Bytef*>(out);
            stream.avail_out = sizeof out;
            const int result = inflate(&stream, Z_NO_FLUSH);
            if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
                damaged = true;
                break;
            }
            ended = result == Z_STREAM_END;
            Produce(out, sizeof out - stream.avail_out);
        }
    }

    // Bytes past the stated size are not decoded further: a member that
    // would inflate without end costs one block.
    void Produce(const char* data, size_t size) {
        produced += size;
        if (produced > member.size) {
            damaged = true;
            return;
        }
        hash.Update(data, size);
    }

    const ManifestMember& member;
    z_stream stream{};
    bool inflating = false;
    bool ended = false;
    bool damaged = false;
    uint64_t produced = 0;
    Sha256 hash;
    char out[kOutBlock];
};

MemberVerifier::MemberVerifier(const GameManifest& manifest) : manifest(manifest) {
    for (const ManifestMember& member : manifest.members) {
        byOffset.push_back(&member);
    }
    std::stable_sort(
        byOffset.begin(), byOffset.end(),
        [](const ManifestMember* a, const ManifestMember* b) { return a->offset < b->offset; });
}

MemberVerifier::~MemberVerifier() = default;

void MemberVerifier::Report(const ManifestMember& member, const std::string& why) {
    problems.push_back(member.path + ": " + why);
}

void MemberVerifier::Start() {
    current = std::make_unique<Current>(*byOffset[next++]);
}

void MemberVerifier::End() {
    const ManifestMember& member = current->member;
    Current& done = *current;
    const bool whole = member.method == kMethodStored || done.ended;
    if (done.damaged || !whole) {
        Report(member, "its data does not decode to its size");
    } else if (done.produced != member.size) {
        Report(member, "it decodes to " + std::to_string(done.produced) + " bytes, not " +
                           std::to_string(member.size));
    } else if (done.hash.Finish() != member.sha256) {
        Report(member, "its SHA-256 differs from the manifest");
    } else {
        ++matched;
    }
    current.reset();
}

void MemberVerifier::Feed(const char* data, size_t size) {
    while (true) {
        // Members of no compressed bytes end where they start.
        while (!current && next < byOffset.size() && byOffset[next]->offset == position) {
            Start();
            if (current->member.compressedSize == 0) {
                End();
            }
        }
        if (size == 0) {
            return;
        }
        uint64_t take = size;
        if (current) {
            take = std::min<uint64_t>(
                take, current->member.offset + current->member.compressedSize - position);
            current->Take(data, static_cast<size_t>(take));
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
