#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "download/file_descriptor.h"
#include "download/segmented_transfer.h"
#include "platform/sha256.h"
#include "support/log_capture.h"
#include "support/sandbox.h"
#include "support/test_server.h"

namespace {

using namespace std::chrono_literals;
using State = SegmentedTransfer::State;
using Clock = std::chrono::steady_clock;

constexpr uint64_t kMiB = 1 << 20;

// The file's bytes from start to end as the pattern has them.
std::string Pattern(uint64_t first, uint64_t end) {
    return test::TestServer::PatternBytes(first, static_cast<size_t>(end - first));
}

struct Outcome {
    State state = State::Running;
    int mostConnections = 0;
    double seconds = 0;
};

class SegmentedTransferTest : public testing::Test {
  protected:
    void SetUp() override { path = box.Join("file.bin"); }

    // Drives a transfer of total bytes from urls until it settles (bounded).
    Outcome Fetch(std::vector<wxString> urls, uint64_t total, SegmentSettings settings = {},
                  int perServer = 4) {
        settings.perServer = std::min(settings.perServer, perServer);
        FileDescriptor file(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
        EXPECT_TRUE(file.IsOpen());
        CURLer curler;
        const MultiHandle multi = curler.InitMulti();
        digest.Reset();
        SegmentedTransfer transfer(curler, multi, std::move(urls), file.get(), total, present,
                                   settings, &digest);
        Outcome run;
        const auto start = Clock::now();
        while (run.state == State::Running && Clock::now() - start < 60s) {
            run.state = transfer.Step(100);
            run.mostConnections = std::max(run.mostConnections, transfer.Connections());
        }
        EXPECT_TRUE(transfer.Flush());
        run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        return run;
    }

    // Every byte the record calls present is the file's own.
    void ExpectPresentBytesAreTheFiles() {
        const std::string content = test::Sandbox::ReadFile(path);
        for (const auto& range : present.Ranges()) {
            ASSERT_LE(range.end, content.size());
            EXPECT_EQ(content.substr(range.first, range.end - range.first),
                      Pattern(range.first, range.end))
                << "range " << range.first << "-" << range.end;
        }
    }

    std::set<std::string> RangesAsked(test::TestServer& server, const std::string& name) {
        std::set<std::string> asked;
        for (const auto& request : server.Requests("/" + name)) {
            asked.insert(request.Header("Range"));
        }
        return asked;
    }

    test::Sandbox box;
    std::string path;
    ByteRanges present;
    PrefixDigest digest;
};

// The holes of a partly present file are fetched over several connections and
// the bytes already there are never asked for again; the file's digest is
// whole as its last byte lands.
TEST_F(SegmentedTransferTest, FillsEveryHoleOverSeveralConnections) {
    const uint64_t total = 24 * kMiB + 12345;
    struct Case {
        const char* name;
        std::vector<ByteRanges::Range> stored;
    };
    const Case cases[] = {
        {"nothing stored", {}},
        {"a prefix", {{0, 5 * kMiB + 7}}},
        {"a prefix and segments", {{0, 3 * kMiB}, {7 * kMiB, 9 * kMiB + 1}, {20 * kMiB, total}}},
        {"only the last byte missing", {{0, total - 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestServer server;
        server.ServeVirtualFile("/file.bin", total);
        server.Start();
        ::unlink(path.c_str());
        present.Clear();
        {
            // Stored bytes in place, zeros in the holes.
            std::string content(c.stored.empty() ? 0 : c.stored.back().end, '\0');
            for (const auto& range : c.stored) {
                content.replace(range.first, range.end - range.first,
                                Pattern(range.first, range.end));
                present.Add(range.first, range.end);
            }
            box.WriteFile("file.bin", content);
        }
        const Outcome run = Fetch({wxString(server.Url("/file.bin"))}, total);
        ASSERT_EQ(run.state, State::Complete);
        EXPECT_EQ(test::Sandbox::ReadFile(path), Pattern(0, total));
        EXPECT_EQ(present.Ranges(), (std::vector<ByteRanges::Range>{{0, total}}));
        EXPECT_EQ(digest.end(), total);
        EXPECT_EQ(digest.Finish(), Sha256Of(Pattern(0, total)));
        const ByteRanges stored = [&] {
            ByteRanges ranges;
            for (const auto& range : c.stored) {
                ranges.Add(range.first, range.end);
            }
            return ranges;
        }();
        for (const std::string& asked : RangesAsked(server, "file.bin")) {
            uint64_t first = 0;
            uint64_t last = 0;
            ASSERT_EQ(std::sscanf(asked.c_str(), "bytes=%" SCNu64 "-%" SCNu64, &first, &last), 2)
                << asked;
            EXPECT_FALSE(stored.Contains(first, first + 1)) << asked;
            EXPECT_LT(last, total) << asked;
        }
        if (stored.Count() + 4 * kMiB < total) {
            EXPECT_GT(run.mostConnections, 1);
        }
    }
}

// A server that ignores ranges, or answers another range or size than asked,
// is not trusted with segments: nothing it sent is counted, and the file is
// left for one connection.
TEST_F(SegmentedTransferTest, WrongAnswersToASegmentLeaveTheFileForOneConnection) {
    const uint64_t total = 6 * kMiB;
    struct Case {
        const char* name;
        test::BodyOptions options;
    };
    test::BodyOptions whole;
    whole.honourRange = false;
    test::BodyOptions otherRange;
    otherRange.headers["Content-Range"] = "bytes 0-99/" + std::to_string(total);
    test::BodyOptions otherSize;
    otherSize.headers["Content-Range"] = "bytes 0-1048575/" + std::to_string(total + 1);
    test::BodyOptions encoded;
    encoded.headers["Content-Encoding"] = "gzip";
    for (const Case& c : {Case{"200 with the whole file", whole}, Case{"another range", otherRange},
                          Case{"another size", otherSize}, Case{"an encoded body", encoded}}) {
        SCOPED_TRACE(c.name);
        test::TestServer server;
        server.ServeVirtualFile("/file.bin", total, c.options);
        server.Start();
        ::unlink(path.c_str());
        present = ByteRanges::Prefix(0);
        const Outcome run = Fetch({wxString(server.Url("/file.bin"))}, total);
        EXPECT_EQ(run.state, State::Unranged);
        ExpectPresentBytesAreTheFiles();
        EXPECT_LT(present.Count(), total);
    }
}

// Mirrors: one that answers 500, one that goes silent mid-file and one that
// is not there at all are dropped; the file comes whole from the others.
TEST_F(SegmentedTransferTest, FailingMirrorsAreDroppedAndTheOthersFinishTheFile) {
    const uint64_t total = 12 * kMiB;
    test::TestServer good;
    good.ServeVirtualFile("/file.bin", total);
    good.Start();
    test::TestServer failing;
    failing.ServeStatus("/file.bin", 500, "broken");
    failing.Start();
    test::TestServer dying;
    test::BodyOptions silent;
    silent.faultAfter = 256 * 1024;
    silent.stall = 60s;
    dying.ServeVirtualFile("/file.bin", total, silent);
    dying.Start();
    int freePort = 0;
    {
        test::TestServer gone;
        freePort = gone.Start();
    }
    const std::vector<wxString> urls = {wxString(dying.Url("/file.bin")),
                                        wxString(failing.Url("/file.bin")),
                                        wxString::Format("http://127.0.0.1:%d/file.bin", freePort),
                                        wxString(good.Url("/file.bin"))};
    SegmentSettings settings;
    settings.bytesPerSecond = 2 * kMiB;  // long enough for the silent one to be noticed
    const Outcome run = Fetch(urls, total, settings);
    ASSERT_EQ(run.state, State::Complete);
    EXPECT_EQ(test::Sandbox::ReadFile(path), Pattern(0, total));
    EXPECT_FALSE(good.Requests("/file.bin").empty());
    EXPECT_FALSE(dying.Requests("/file.bin").empty());
    dying.Stop();
}

// A mirror that trickles (never silent, but a thousandth of the other's pace)
// would hold its segments, and so the end of the file, for minutes: it is
// dropped and the others bring its part. Fetch gives up after 60 s.
TEST_F(SegmentedTransferTest, ATricklingMirrorIsDroppedAndTheOthersFinishTheFile) {
    const uint64_t total = 12 * kMiB;
    test::TestServer good;
    good.ServeVirtualFile("/file.bin", total);
    good.Start();
    test::TestServer trickling;
    test::BodyOptions slow;
    slow.bytesPerSecond = 16 * 1024;
    trickling.ServeVirtualFile("/file.bin", total, slow);
    trickling.Start();
    test::LogCapture log;
    // The file's own location trickles; the mirror is sound.
    const Outcome run =
        Fetch({wxString(trickling.Url("/file.bin")), wxString(good.Url("/file.bin"))}, total);
    ASSERT_EQ(run.state, State::Complete);
    EXPECT_EQ(test::Sandbox::ReadFile(path), Pattern(0, total));
    EXPECT_FALSE(trickling.Requests("/file.bin").empty());
    EXPECT_TRUE(log.Contains("Source dropped for this file (far slower than another) : " +
                             trickling.Url("/file.bin")));
    trickling.Stop();
}

TEST_F(SegmentedTransferTest, FailsWhenEverySourceFails) {
    test::TestServer failing;
    failing.ServeStatus("/file.bin", 503, "busy");
    failing.Start();
    test::TestServer missing;
    missing.ServeStatus("/file.bin", 404, "no");
    missing.Start();
    const Outcome run =
        Fetch({wxString(failing.Url("/file.bin")), wxString(missing.Url("/file.bin"))}, 4 * kMiB);
    EXPECT_EQ(run.state, State::Failed);
    EXPECT_EQ(present.Count(), 0u);
}

// The limit holds over all connections together.
TEST_F(SegmentedTransferTest, ABandwidthLimitHoldsOverAllConnections) {
    const uint64_t total = 6 * kMiB;
    test::TestServer server;
    server.ServeVirtualFile("/file.bin", total);
    server.Start();
    SegmentSettings settings;
    settings.bytesPerSecond = 2 * kMiB;
    const Outcome run = Fetch({wxString(server.Url("/file.bin"))}, total, settings);
    ASSERT_EQ(run.state, State::Complete);
    EXPECT_EQ(test::Sandbox::ReadFile(path), Pattern(0, total));
    // 6 MiB at 2 MiB/s: never sooner than about three seconds.
    EXPECT_GE(run.seconds, 2.5);
}

TEST(ByteRangesTest, AddMergesAndMissingListsTheHoles) {
    ByteRanges ranges;
    ranges.Add(10, 20);
    ranges.Add(30, 40);
    ranges.Add(20, 25);  // touches the first
    ranges.Add(5, 5);    // empty
    EXPECT_EQ(ranges.Ranges(), (std::vector<ByteRanges::Range>{{10, 25}, {30, 40}}));
    EXPECT_EQ(ranges.Missing(50), (std::vector<ByteRanges::Range>{{0, 10}, {25, 30}, {40, 50}}));
    EXPECT_EQ(ranges.PrefixEnd(), 0u);
    ranges.Add(0, 35);  // swallows and joins
    EXPECT_EQ(ranges.Ranges(), (std::vector<ByteRanges::Range>{{0, 40}}));
    EXPECT_EQ(ranges.PrefixEnd(), 40u);
    EXPECT_TRUE(ranges.Contains(5, 40));
    EXPECT_FALSE(ranges.Contains(5, 41));
    ranges.Add(60, 70);
    ranges.CutAt(65);
    EXPECT_EQ(ranges.Ranges(), (std::vector<ByteRanges::Range>{{0, 40}, {60, 65}}));
    EXPECT_EQ(ranges.Count(), 45u);
    ranges.CutAt(60);
    EXPECT_EQ(ranges.Ranges(), (std::vector<ByteRanges::Range>{{0, 40}}));
    EXPECT_EQ(ranges.Missing(30), (std::vector<ByteRanges::Range>{}));
}

}  // namespace
