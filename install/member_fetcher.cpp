/*
 * Turns a list of wanted members into range requests and splits the arriving bytes back into one
 * file per member. RunsOf groups neighbours into runs, a RunFetch follows each run's position and
 * feeds the member that is open, and StagedMember owns that member's file and decoder. Members
 * that fail their check are collected and do not stop the others; FetchMembers then asks for each
 * of them once more by itself. Errors from the stream or the file system end the whole fetch.
 */
#include "install/member_fetcher.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <list>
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

// A stretch of bytes read with one request. The members first up to, but not including, end lie in
// it; offset and size count across the pieces laid end to end.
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
            // Testing the order first keeps the unsigned subtraction from wrapping; a member that
            // starts before the run's end gets a run of its own. A run of 50 bytes at 100 ends at
            // 150, so a member of 10 bytes at 190 joins it and makes the size 190 + 10 - 100 =
            // 100. A member at 663 would leave a gap of 513 and start a new run.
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
        // Any earlier file is removed first, since O_EXCL refuses an existing one. The new file is
        // private to the user until Finish gives it the member's mode.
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
        // Closed before the outcome is settled, because a file system may report a failed write
        // only here. For a damaged member the result does not matter, as its file is removed
        // anyway.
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

// One run's members as its bytes arrive; the members that did not arrive
// whole go to damaged.
class RunFetch {
  public:
    RunFetch(const GameManifest& manifest, const std::vector<size_t>& members, const Run& run,
             const MemberFetch& fetch, std::vector<size_t>& damaged)
        : manifest(manifest),
          members(members),
          run(run),
          fetch(fetch),
          damaged(damaged),
          next(run.first),
          position(run.offset) {}

    // Members without bytes are complete before anything arrives.
    void OpenNext() {
        // Stops at a gap or at a member that has bytes to wait for. Empty members are opened,
        // checked and closed on the spot, several in a row if need be.
        while (next < run.end) {
            const ManifestMember& member = Member();
            if (position < member.offset) {
                return;
            }
            open.emplace(member, fetch.staged(members[next]));
            if (member.compressedSize != 0) {
                return;
            }
            Close();
        }
    }

    void Feed(const char* data, size_t size) {
        // A block may hold the end of one member, a gap and the start of the next. For members at
        // 100 to 150 and 190 to 200, a block of 100 bytes gives 50 to the first, skips 40 and
        // gives 10 to the second. The stream must not deliver more than the run's size, or next
        // would pass run.end.
        while (size > 0) {
            const ManifestMember& member = Member();
            if (!open) {
                // The gap before the next member.
                const size_t skip =
                    static_cast<size_t>(std::min<uint64_t>(size, member.offset - position));
                data += skip;
                size -= skip;
                position += skip;
                OpenNext();
                continue;
            }
            const uint64_t end = member.offset + member.compressedSize;
            const size_t part = static_cast<size_t>(std::min<uint64_t>(size, end - position));
            open->Feed(data, part);
            data += part;
            size -= part;
            position += part;
            if (position == end) {
                Close();
                OpenNext();
            }
        }
    }

  private:
    const ManifestMember& Member() const { return manifest.members[members[next]]; }

    void Close() {
        if (!open->Finish()) {
            damaged.push_back(members[next]);
        }
        open.reset();
        ++next;
    }

    const GameManifest& manifest;
    const std::vector<size_t>& members;
    const Run run;
    const MemberFetch& fetch;
    std::vector<size_t>& damaged;
    size_t next;
    uint64_t position;
    std::optional<StagedMember> open;
};

// Fetches the runs of members, several at a time.
void FetchRuns(PieceStream& stream, const GameManifest& manifest,
               const std::vector<size_t>& members, const MemberFetch& fetch,
               std::vector<size_t>& damaged) {
    // A list, because the callbacks keep references to its elements, and these must not move when
    // more are added.
    std::list<RunFetch> runs;
    std::vector<PieceStream::Request> requests;
    for (const Run& run : RunsOf(manifest, members)) {
        RunFetch& fetching = runs.emplace_back(manifest, members, run, fetch, damaged);
        requests.push_back({run.offset, run.size,
                            [&fetching, &fetch, &stream](const char* data, size_t size) {
                                fetching.Feed(data, size);
                                fetch.fetched(stream.Received());
                            },
                            // A file is open only while its run is under way.
                            [&fetching] { fetching.OpenNext(); }});
    }
    stream.ReadAll(requests);
}

}  // namespace

std::vector<size_t> FetchMembers(PieceStream& stream, const GameManifest& manifest,
                                 const std::vector<size_t>& members, const MemberFetch& fetch) {
    std::vector<size_t> damaged;
    FetchRuns(stream, manifest, members, fetch, damaged);
    // Runs end in whatever order the server answers, so the byte order is restored for the second
    // round and thus for the returned list.
    std::sort(damaged.begin(), damaged.end(), [&](size_t a, size_t b) {
        return manifest.members[a].offset < manifest.members[b].offset;
    });
    // Each on its own, once more.
    std::vector<size_t> failed;
    for (const size_t index : damaged) {
        // A list of one index makes a run of one member, so nothing but its own bytes is asked for
        // again.
        FetchRuns(stream, manifest, {index}, fetch, failed);
    }
    return failed;
}
