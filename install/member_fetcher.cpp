#include "install/member_fetcher.h"

#include <fcntl.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <system_error>

#include "download/file_descriptor.h"
#include "install/member_decoder.h"
#include "platform/utf8_files.h"

namespace {

// Bytes between two members (a local header and its name) fetched rather than
// asked for separately: about what one more request and reply cost in headers.
constexpr uint64_t kMaxGap = 512;

struct Run {
    size_t first;  // into the members list
    size_t end;
    uint64_t offset;
    uint64_t size;
};

std::vector<Run> RunsOf(const GameManifest& manifest, const std::vector<size_t>& members) {
    std::vector<Run> runs;
    for (size_t i = 0; i < members.size(); ++i) {
        const ManifestMember& member = manifest.members[members[i]];
        if (!runs.empty()) {
            Run& last = runs.back();
            const uint64_t end = last.offset + last.size;
            if (member.offset >= end && member.offset - end <= kMaxGap) {
                last.size = member.offset + member.compressedSize - last.offset;
                last.end = i + 1;
                continue;
            }
        }
        runs.push_back({i, i + 1, member.offset, member.compressedSize});
    }
    return runs;
}

// One member's file while its bytes arrive.
class StagedMember {
  public:
    StagedMember(const ManifestMember& member, std::string path)
        : member(member), path(std::move(path)) {
        utf8::unlink(this->path.c_str());
        file.Reset(utf8::open(this->path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!file.IsOpen()) {
            throw std::system_error(errno, std::generic_category(), "Can't make " + this->path);
        }
        decoder = std::make_unique<MemberDecoder>(member, file.get());
    }

    void Feed(const char* data, size_t size) { decoder->Feed(data, size); }

    // True when whole; the file then has the member's mode, else it is gone.
    bool Finish() {
        const bool whole = decoder->Finish();
        const bool closed = file.Close();
        if (whole && !closed) {
            throw std::system_error(errno, std::generic_category(), "Can't write " + path);
        }
        if (whole) {
            utf8::chmod(path.c_str(), static_cast<mode_t>(member.mode));
        } else {
            utf8::unlink(path.c_str());
        }
        return whole;
    }

  private:
    const ManifestMember& member;
    std::string path;
    FileDescriptor file;
    std::unique_ptr<MemberDecoder> decoder;
};

// Fetches one run; the members of it that did not arrive whole go to damaged.
void FetchRun(PieceStream& stream, const GameManifest& manifest, const std::vector<size_t>& members,
              const Run& run, const MemberFetch& fetch, std::vector<size_t>& damaged) {
    size_t next = run.first;
    uint64_t position = run.offset;
    std::optional<StagedMember> open;
    const auto close = [&] {
        if (!open->Finish()) {
            damaged.push_back(members[next]);
        }
        open.reset();
        ++next;
    };
    // Members without bytes are complete before anything arrives.
    const auto openNext = [&] {
        while (next < run.end) {
            const ManifestMember& member = manifest.members[members[next]];
            if (position < member.offset) {
                return;
            }
            open.emplace(member, fetch.staged(members[next]));
            if (member.compressedSize != 0) {
                return;
            }
            close();
        }
    };
    openNext();
    const uint64_t before = stream.Received();
    stream.Read(run.offset, run.size, [&](const char* data, size_t size) {
        while (size > 0) {
            if (!open) {
                // The gap before the next member.
                const uint64_t start = manifest.members[members[next]].offset;
                const size_t skip = static_cast<size_t>(std::min<uint64_t>(size, start - position));
                data += skip;
                size -= skip;
                position += skip;
                openNext();
                continue;
            }
            const ManifestMember& member = manifest.members[members[next]];
            const uint64_t end = member.offset + member.compressedSize;
            const size_t part = static_cast<size_t>(std::min<uint64_t>(size, end - position));
            open->Feed(data, part);
            data += part;
            size -= part;
            position += part;
            if (position == end) {
                close();
                openNext();
            }
        }
        fetch.fetched(before + (position - run.offset));
    });
}

}  // namespace

std::vector<size_t> FetchMembers(PieceStream& stream, const GameManifest& manifest,
                                 const std::vector<size_t>& members, const MemberFetch& fetch) {
    std::vector<size_t> damaged;
    for (const Run& run : RunsOf(manifest, members)) {
        FetchRun(stream, manifest, members, run, fetch, damaged);
    }
    std::vector<size_t> failed;
    for (const size_t index : damaged) {
        std::vector<size_t> again;
        const std::vector<size_t> one{index};
        FetchRun(stream, manifest, one, RunsOf(manifest, one).front(), fetch, again);
        failed.insert(failed.end(), again.begin(), again.end());
    }
    return failed;
}
