/*
 * Runs the download worker against servers on this machine and judges it by the bytes on disk, the
 * requests the servers saw and the notices the worker sent to the sink. A test fills the item
 * list, scripts the server, starts the worker and waits until the worker has cleared the shared
 * pointer at its end. That pointer is read under the critical section, and Threader uses the same
 * pair to run, pause, resume, stop or release the worker. A second server answers the probe, which
 * the worker asks when a transfer stalls or fails; making it answer 404 plays a lost network.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "download/download_thread.h"
#include "download/worker_events.h"
#include "download/worker_fixtures.h"
#include "platform/sha256.h"
#include "support/sandbox.h"
#include "support/test_server.h"

namespace {

using enum StatusKind;

using namespace std::chrono_literals;
using Items = std::vector<std::shared_ptr<DownloadItem>>;

std::string PathOf(const DownloadItem& item) {
    return item.path().utf8_string();
}

// A missing file counts as 0 bytes, so a test can say that nothing was stored without caring
// whether the file was created.
uint64_t FileSize(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

class DownloadWorkerTest : public testing::Test {
  protected:
    void SetUp() override {
        // This handler runs on a thread of the probe server while the test reads the counter and
        // flips the answer, which is why both fields are atomic.
        probe.Http().Get("/probe", [this](const httplib::Request&, httplib::Response& res) {
            ++probeHits;
            if (probeAnswers) {
                res.set_content("<game/>", "text/xml");
            } else {
                res.status = 404;
            }
        });
        probe.Start();
    }

    void TearDown() override {
        // A test that failed halfway leaves its worker running. Stop only asks for the end, so the
        // wait below is what makes sure that the worker has let go of the fixture's members before
        // they are destroyed.
        if (Pointer() != nullptr) {
            Threader(&worker, &guard).Stop();
        }
        EXPECT_TRUE(test::WaitFor([this] { return Pointer() == nullptr; }, 30s));
        server.Stop();
    }

    DownloadThread* Pointer() {
        // The worker clears this pointer from its own thread, so it is read under the same lock.
        wxCriticalSectionLocker lock(guard);
        return worker;
    }

    // An item for path on the scripted server with stored bytes already on disk.
    DownloadItem& Add(const std::string& name, uint64_t total, const std::string& stored = {}) {
        // The name serves as file name, URL path and suffix: part.bin is stored as part.bin,
        // fetched from /part.bin and belongs to group-part.bin. The server must have been started,
        // since the URL is built here.
        const std::string path = box.Join(name);
        if (!stored.empty()) {
            box.WriteFile(name, stored);
        }
        items.push_back(std::make_shared<DownloadItem>(
            "group-" + name, "id-" + name, path, server.Url("/" + name), total, stored.size()));
        // The list holds shared pointers, so this reference stays valid when later calls make the
        // vector grow.
        return *items.back();
    }

    // delay: time between construction and start.
    void Start(std::chrono::milliseconds delay = 0ms) {
        // The worker receives the address of the pointer that holds it and clears it when it ends;
        // no test deletes the worker.
        worker = new DownloadThread(&items, &sink, &worker, &guard, probe.Url("/probe"));
        std::this_thread::sleep_for(delay);
        // A failed ASSERT leaves only this function, not the test that called it; the test then
        // fails later at its own wait.
        ASSERT_TRUE(Threader(&worker, &guard).Run());
    }

    // Waits for the worker's end, then stops the scripted server: a handler
    // may still be answering a request the worker has left (the rest of an
    // error page after its head was refused), and handlers read the test's
    // own locals, which go before TearDown runs.
    bool WaitEnd() {
        // False means that the worker was still there after 60 seconds, so callers assert on the
        // result before they look at files or notices.
        const bool ended = test::WaitFor([this] { return Pointer() == nullptr; }, 60s);
        server.Stop();
        return ended;
    }

    std::vector<test::HttpRequest> RequestsFor(const std::string& path,
                                               const std::string& method = {}) {
        // The result is a copy taken at the time of the call, and an empty method matches any
        // method.
        std::vector<test::HttpRequest> found;
        for (const auto& request : server.Requests()) {
            if (request.path == path && (method.empty() || request.method == method)) {
                found.push_back(request);
            }
        }
        return found;
    }

    // The totals the worker held with after asking the sizes; lets it go on.
    Status SizesThenGoOn() {
        // The worker stops after it has sent this notice and goes on only when released, so the
        // test can look at the sizes before a transfer changes them.
        std::optional<Status> sized;
        EXPECT_TRUE(test::WaitFor(
            [&] {
                for (const auto& notice : sink.Notices()) {
                    if (notice.id == ID_DOWNLOAD_SIZED) {
                        sized = notice.status;
                    }
                }
                return sized.has_value();
            },
            30s));
        // Released even when the notice did not come, so that a failed wait does not leave the
        // worker held. The caller then gets an empty Status.
        Threader(&worker, &guard).Release();
        return sized.value_or(Status{});
    }

    test::Sandbox box;
    test::RawServer server;
    test::TestServer probe;
    std::atomic<int> probeHits{0};
    std::atomic<bool> probeAnswers{true};
    // The worker keeps the addresses of the sink, the guard, the pointer and the list, so these
    // must outlive it; TearDown waits for that.
    test::EventSink sink;
    wxCriticalSection guard;
    DownloadThread* worker = nullptr;
    Items items;
};

TEST_F(DownloadWorkerTest, FilesArriveWholeAndStoredBytesAreContinued) {
    // The first size is odd, so its last block is a partial one for any even block size.
    const std::map<std::string, uint64_t> sizes{{"/fresh.bin", (3 << 20) + 123},
                                                {"/part.bin", 1000}};
    server.Start([&](const test::HttpRequest& request, test::Connection& connection) {
        // An unknown path makes at() throw, so a request for one of the two files that need no
        // transfer is not answered as if it were right.
        test::ServePatternFile(request, connection, sizes.at(request.path));
    });
    DownloadItem& fresh = Add("fresh.bin", sizes.at("/fresh.bin"));
    DownloadItem& part = Add("part.bin", 1000, test::Pattern(0, 400));
    // These two need no transfer: one has all of its ten bytes, the other has none to fetch. The
    // empty file must still be created.
    DownloadItem& whole = Add("whole.bin", 10, "0123456789");
    DownloadItem& empty = Add("empty.bin", 0);
    Start();
    ASSERT_TRUE(WaitEnd());

    EXPECT_EQ(test::Sandbox::ReadFile(PathOf(fresh)), test::Pattern(0, fresh.totalBytes()));
    EXPECT_EQ(test::Sandbox::ReadFile(PathOf(part)), test::Pattern(0, 1000));
    EXPECT_EQ(test::Sandbox::ReadFile(PathOf(whole)), "0123456789");
    EXPECT_TRUE(std::filesystem::exists(PathOf(empty)));
    EXPECT_EQ(fresh.doneBytes(), fresh.totalBytes());
    EXPECT_EQ(part.doneBytes(), 1000u);

    const auto partRequests = RequestsFor("/part.bin");
    ASSERT_EQ(partRequests.size(), 1u);
    // The range ends at the file's size, one past the last index 999; the server sends 400 to 999.
    EXPECT_EQ(partRequests[0].headers.at("range"), "bytes=400-1000");
    EXPECT_TRUE(RequestsFor("/whole.bin").empty());

    std::vector<StatusKind> states;
    uint64_t lastDone = 0;
    for (const auto& notice : sink.Notices()) {
        // The done count covers the whole run, so it must not fall when one file ends and the next
        // begins.
        EXPECT_GE(notice.status.doneBytes, lastDone);
        lastDone = notice.status.doneBytes;
        if (notice.status.kind == Progress) {
            EXPECT_EQ(notice.id, ID_DOWNLOAD_STATUS);
            continue;
        }
        states.push_back(notice.status.kind);
        if (notice.status.kind == FileDone) {
            EXPECT_EQ(notice.status.text, notice.status.url);
            EXPECT_EQ(notice.status.fileDoneBytes, notice.status.fileTotalBytes);
        }
    }
    // Two files are transferred, which gives two pairs: the fresh one is Started, the one with 400
    // stored bytes is Resumed. The files without a transfer add no state, and the closing None
    // belongs to the complete notice.
    EXPECT_EQ(states, (std::vector<StatusKind>{Started, FileDone, Resumed, FileDone, None}));
    const auto notices = sink.Notices();
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.back().id, ID_DOWNLOAD_COMPLETE);
    // Bytes that were already on disk count as well: 3145851 + 1000 + 10 = 3146861.
    EXPECT_EQ(notices.back().status.totalBytes, fresh.totalBytes() + 1000 + 10);
    EXPECT_EQ(notices.back().status.doneBytes, notices.back().status.totalBytes);
    for (const auto& notice : notices) {
        if (notice.status.kind == Resumed) {
            EXPECT_EQ(notice.status.group, "group-part.bin");
            EXPECT_EQ(notice.status.fileDoneBytes, 400u);
        }
    }
}

// A file with the SHA-256 of a manifest, over one connection or in segments:
// a reply with other bytes is fetched once more from the start, and a second
// one fails the download with the key of a damaged download, the file emptied
// so that no start resumes it. Bytes an earlier run stored are part of the
// digest: damaged on disk, the file is fetched once more too.
struct DigestCase {
    const char* name;
    uint64_t size;
    // Replies that carry the middle byte flipped.
    int damagedReplies;
    // Bytes stored by an earlier run (the pattern's, one of them flipped).
    uint64_t storedDamaged;
    // Requests that ask for the middle byte.
    size_t fetches;
    // True when the file must end complete, false when the download must fail with the file
    // emptied.
    bool whole;
};

class CheckedFiles : public DownloadWorkerTest, public testing::WithParamInterface<DigestCase> {};

TEST_P(CheckedFiles, AreFetchedOnceMoreWhenTheirBytesDifferThenRefused) {
    const DigestCase c = GetParam();
    // The middle byte marks a pass over the file. However many connections share the work, one of
    // them has to ask for this offset, so counting the requests that cover it counts how often the
    // file was fetched.
    const uint64_t middle = c.size / 2;
    std::atomic<int> damaged{0};
    test::TestServer files;
    files.ServeFilled("/checked.bin", c.size, [&](uint64_t offset, char* out, size_t count) {
        const std::string bytes = test::TestServer::PatternBytes(offset, count);
        std::copy(bytes.begin(), bytes.end(), out);
        // The order of the conditions matters: the counter moves only for a piece that holds the
        // middle byte. With damagedReplies 1 the first such piece sees 0 < 1 and is flipped, the
        // second sees 1 < 1 and goes out intact.
        if (offset <= middle && middle < offset + count && damaged++ < c.damagedReplies) {
            // Flipping one bit keeps the length right, so nothing but the digest can tell the
            // difference.
            out[middle - offset] ^= 0x01;
        }
    });
    files.Start();
    std::string stored = test::TestServer::PatternBytes(0, c.storedDamaged);
    if (!stored.empty()) {
        // The flipped byte lies inside the stored part, which the first pass does not fetch again,
        // so only a digest that includes the bytes on disk finds it.
        stored[stored.size() / 2] ^= 0x01;
        box.WriteFile("checked.bin", stored);
    }
    items.push_back(std::make_shared<DownloadItem>(
        "g", "1", box.Join("checked.bin"), files.Url("/checked.bin"), c.size, stored.size()));
    DownloadItem& item = *items.back();
    // The digest is that of the undamaged pattern over the full size, as a manifest would give it.
    item.SetExpectedSha256(Sha256Of(test::TestServer::PatternBytes(0, c.size)));
    Start();
    ASSERT_TRUE(WaitEnd());
    size_t fetches = 0;
    for (const auto& request : files.Requests("/checked.bin")) {
        unsigned long long first = 0;
        // An open range such as bytes=0- sets only the first number, so the last one starts as the
        // final index. Size queries are left out below because they bring no bytes.
        unsigned long long last = c.size - 1;
        if (request.method == "GET" &&
            std::sscanf(request.Header("Range").c_str(), "bytes=%llu-%llu", &first, &last) >= 1 &&
            first <= middle && middle <= last) {
            ++fetches;
        }
    }
    EXPECT_EQ(fetches, c.fetches);
    const auto notices = sink.Notices();
    ASSERT_FALSE(notices.empty());
    if (c.whole) {
        EXPECT_EQ(test::Sandbox::ReadFile(PathOf(item)), test::TestServer::PatternBytes(0, c.size));
        EXPECT_EQ(notices.back().id, ID_DOWNLOAD_COMPLETE);
        return;
    }
    // This form of file_size throws when the file is missing, so the check also shows that the
    // file was emptied and not removed.
    EXPECT_EQ(std::filesystem::file_size(PathOf(item)), 0u);
    EXPECT_TRUE(std::any_of(notices.begin(), notices.end(), [](const auto& notice) {
        return notice.status.kind == Error && notice.status.failureKey == "E_DAMAGED_DOWNLOAD";
    }));
}

// The two sizes run the same cases with a file of 300000 bytes and one of 6 MiB, which the case
// names pair with one connection and with segments. The expected number of fetches does not depend
// on it.
constexpr uint64_t kOneConnection = 300000;
constexpr uint64_t kSegmented = 6 << 20;

// The stored cases need two fetches although no reply is damaged. With 100000 bytes stored, byte
// 50000 is wrong; the first pass brings the rest, middle byte 150000 included, the digest differs,
// and the second pass brings the whole file.
INSTANTIATE_TEST_SUITE_P(
    Digests, CheckedFiles,
    testing::Values(DigestCase{"intact", kOneConnection, 0, 0, 1, true},
                    DigestCase{"damagedOnce", kOneConnection, 1, 0, 2, true},
                    DigestCase{"damagedTwice", kOneConnection, 2, 0, 2, false},
                    DigestCase{"segmentsIntact", kSegmented, 0, 0, 1, true},
                    DigestCase{"segmentsDamagedOnce", kSegmented, 1, 0, 2, true},
                    DigestCase{"segmentsDamagedTwice", kSegmented, 2, 0, 2, false},
                    DigestCase{"storedBytesDamaged", kOneConnection, 0, 100000, 2, true},
                    DigestCase{"storedSegmentsDamaged", kSegmented, 0, 1 << 20, 2, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DownloadWorkerTest, AnEmptyListSendsOnlyTheCompleteNotice) {
    Start();
    ASSERT_TRUE(WaitEnd());
    const auto notices = sink.Notices();
    // With nothing to fetch there is no Started and no Ended, only the notice that tells the
    // window that the work is complete.
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].id, ID_DOWNLOAD_COMPLETE);
    EXPECT_EQ(notices[0].status.kind, None);
    EXPECT_EQ(notices[0].status.totalBytes, 0u);
    EXPECT_TRUE(notices[0].status.url.empty());
}

// A reply that must be refused. The extra lines are added to the head, and without sendLength the
// head tells no Content-Length.
struct BadReply {
    const char* name;
    int status;
    std::vector<std::string> extra;
    std::string body = "<html>error page</html>";
    bool sendLength = true;
};

class FailingReplies : public DownloadWorkerTest, public testing::WithParamInterface<BadReply> {};

TEST_P(FailingReplies, NeverTouchTheFileAndEndTheDownloadAfterThreeAttempts) {
    // The item asks for the bytes from 400 on. The cases whose range reads 400-1000 carry 601
    // bytes, one past the last index 999, so taking them would give a file of 1001 bytes.
    const BadReply reply = GetParam();
    server.Start([&](const test::HttpRequest&, test::Connection& connection) {
        const std::optional<uint64_t> length =
            reply.sendLength ? std::optional<uint64_t>(reply.body.size()) : std::nullopt;
        // Send answers false once the client has hung up, which it may do as soon as it has seen a
        // head it refuses.
        if (connection.Send(test::Connection::Head(reply.status, length, reply.extra))) {
            connection.Send(reply.body);
        }
    });
    DownloadItem& first = Add("first.bin", 1000, test::Pattern(0, 400));
    DownloadItem& later = Add("later.bin", 1000);
    // Started at once: the failure notice must not wait for the progress gate.
    Start();
    ASSERT_TRUE(WaitEnd());

    // The 400 stored bytes must survive, because a refused body may not reach the file at all, not
    // even for a moment at its end.
    EXPECT_EQ(test::Sandbox::ReadFile(PathOf(first)), test::Pattern(0, 400));
    EXPECT_EQ(first.doneBytes(), 400u);
    EXPECT_EQ(RequestsFor("/first.bin").size(), 3u);
    // The first file's failure ends the whole download, so the second is neither asked for nor
    // created.
    EXPECT_TRUE(RequestsFor("/later.bin").empty());
    EXPECT_FALSE(std::filesystem::exists(PathOf(later)));
    EXPECT_GE(probeHits, 3);

    const auto notices = sink.Notices();
    ASSERT_GE(notices.size(), 3u);
    EXPECT_EQ(notices[0].status.kind, Resumed);
    // The last notice is Ended, so the one before it carries the reason for the end.
    const auto& failure = notices[notices.size() - 2];
    EXPECT_EQ(failure.status.kind, Error);
    EXPECT_EQ(failure.status.failureKey, "E_UNEXPECTED");
    EXPECT_EQ(notices.back().status.kind, Ended);
    EXPECT_EQ(notices.back().id, ID_DOWNLOAD_END);
    EXPECT_EQ(sink.Count(FileDone), 0);
}

// The item has 400 of 1000 bytes; none of these replies is what was asked.
INSTANTIATE_TEST_SUITE_P(
    Replies, FailingReplies,
    testing::Values(
        BadReply{"NotFound", 404, {}}, BadReply{"ServerError", 500, {}},
        BadReply{"NoContent", 204, {}, ""},
        BadReply{"WrongRange", 206, {"Content-Range: bytes 0-999/1000"}},
        BadReply{"RangeWithoutPlace", 206, {}},
        BadReply{"RangeOfAnotherSize",
                 206,
                 {"Content-Range: bytes 400-1000/1001"},
                 test::Pattern(400, 601)},
        BadReply{
            "RangePastTheSize", 206, {"Content-Range: bytes 400-1000/*"}, test::Pattern(400, 601)},
        BadReply{"UnrequestedGzip",
                 206,
                 {"Content-Range: bytes 400-999/1000", "Content-Encoding: gzip"},
                 std::string(600, 'z')},
        // A maintenance or captive-portal page instead of the file.
        BadReply{"PortalPage", 200, {}, "<html>Please log in</html>"},
        BadReply{"WholeFileTooShort", 200, {}, test::Pattern(0, 600)},
        BadReply{"WholeFileTooLong", 200, {}, test::Pattern(0, 1001)},
        BadReply{"WholeFileWithoutLength", 200, {}, test::Pattern(0, 1000), false},
        BadReply{"WholeFileGzipped", 200, {"Content-Encoding: gzip"}, test::Pattern(0, 1000)}),
    [](const testing::TestParamInfo<BadReply>& info) { return std::string(info.param.name); });

// A reply that must be taken at the first attempt by an item with 400 of its 1000 bytes.
struct GoodReply {
    const char* name;
    int status;
    std::vector<std::string> extra;
    // Offset of the first byte in the body: 400 for a range, 0 when the server answers with the
    // whole file.
    uint64_t from = 400;
};

class AcceptedReplies : public DownloadWorkerTest, public testing::WithParamInterface<GoodReply> {};

TEST_P(AcceptedReplies, CompleteTheFile) {
    const GoodReply reply = GetParam();
    server.Start([&](const test::HttpRequest&, test::Connection& connection) {
        // The announced length follows from the offset: 1000 - 400 = 600 bytes for a range, 1000
        // for the whole file.
        if (connection.Send(test::Connection::Head(reply.status, 1000 - reply.from, reply.extra))) {
            connection.SendPattern(reply.from, 1000 - reply.from);
        }
    });
    DownloadItem& item = Add("file.bin", 1000, test::Pattern(0, 400));
    Start();
    ASSERT_TRUE(WaitEnd());
    EXPECT_EQ(test::Sandbox::ReadFile(PathOf(item)), test::Pattern(0, 1000));
    EXPECT_EQ(item.doneBytes(), 1000u);
    EXPECT_EQ(sink.Count(FileDone), 1);
    EXPECT_EQ(sink.Kinds().front(), Resumed);
    // One request shows that the reply was accepted at once and not on a later attempt.
    EXPECT_EQ(RequestsFor("/file.bin").size(), 1u);
}

// A total of * is fine as long as the range itself ends at 999, which fits the known size. The
// identity encoding leaves the bytes as they are, unlike gzip, whose bytes would not be the
// file's.
INSTANTIATE_TEST_SUITE_P(
    Replies, AcceptedReplies,
    testing::Values(GoodReply{"Range", 206, {"Content-Range: bytes 400-999/1000"}},
                    GoodReply{"RangeOfUnknownSize", 206, {"Content-Range: bytes 400-999/*"}},
                    GoodReply{"IdentityEncoding",
                              206,
                              {"Content-Range: bytes 400-999/1000", "Content-Encoding: identity"}},
                    // The whole file, as long as the file: the file starts again.
                    GoodReply{"WholeFile", 200, {}, 0}),
    [](const testing::TestParamInfo<GoodReply>& info) { return std::string(info.param.name); });

TEST_F(DownloadWorkerTest, NoReplyGrowsTheFilePastItsSize) {
    // Announces the right range, then runs on past it until the connection closes.
    server.Start([](const test::HttpRequest& request, test::Connection& connection) {
        const uint64_t from = request.rangeStart.value_or(0);
        const std::string range = "Content-Range: bytes " + std::to_string(from) + "-999/1000";
        // With no Content-Length the head looks right, so the surplus shows only while the body is
        // being counted.
        if (connection.Send(test::Connection::Head(206, std::nullopt, {range}))) {
            // From offset 0 this sends 1001 bytes, one more than the file may hold.
            connection.SendPattern(from, 1001 - from);
        }
    });
    DownloadItem& item = Add("file.bin", 1000);
    Start();
    ASSERT_TRUE(WaitEnd());
    // How much of the overlong reply is kept is left open. What matters is that the file stays
    // within 1000 bytes and that the item counts exactly what is on disk.
    EXPECT_LE(FileSize(PathOf(item)), 1000u);
    EXPECT_EQ(item.doneBytes(), FileSize(PathOf(item)));
    EXPECT_EQ(sink.Count(FileDone), 0);
    EXPECT_EQ(sink.Kinds().back(), Ended);
}

// The parameter tells whether the local file is reached through a redirect (true) or named by the
// item's own URL (false).
class LocalFileUrls : public DownloadWorkerTest, public testing::WithParamInterface<bool> {};

TEST_P(LocalFileUrls, AreNeverCopied) {
    const bool redirected = GetParam();
    const std::string secret = box.WriteFile("secret.txt", "local file, not for the game folder");
    server.Start([&](const test::HttpRequest&, test::Connection& connection) {
        connection.Send(test::Connection::Head(302, 0, {"Location: file://" + secret}));
    });
    const std::string url = redirected ? server.Url("/moved.bin") : "file://" + secret;
    // The item's size is 35, the length of the text above, so a copy would pass as a complete file
    // and end in a FileDone.
    items.push_back(
        std::make_shared<DownloadItem>("g", "local", box.Join("local.bin"), url, 35, 0));
    Start();
    ASSERT_TRUE(WaitEnd());
    EXPECT_EQ(FileSize(box.Join("local.bin")), 0u);
    EXPECT_EQ(items[0]->doneBytes(), 0u);
    EXPECT_EQ(sink.Count(FileDone), 0);
    EXPECT_EQ(sink.Count(Error), 1);
    // The redirect is asked for once per attempt, three times in all; the direct file URL never
    // reaches the server.
    EXPECT_EQ(RequestsFor("/moved.bin").size(), redirected ? 3u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Urls, LocalFileUrls, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "RedirectToFile" : "FileUrl");
                         });

TEST_F(DownloadWorkerTest, AReplyEndingBeforeTheSizeIsNoFinishedFile) {
    test::LogCapture log;
    server.Start([](const test::HttpRequest&, test::Connection& connection) {
        // A complete reply, but to less of the file than was asked for.
        if (connection.Send(
                test::Connection::Head(206, 600, {"Content-Range: bytes 0-599/1000"}))) {
            connection.SendPattern(0, 600);
        }
    });
    // The reply is whole by its own measure, 600 bytes announced and 600 sent, so libcurl reports
    // success. Only the comparison with the item's 1000 bytes shows that the file is not finished.
    DownloadItem& item = Add("file.bin", 1000);
    Start(250ms);
    ASSERT_TRUE(WaitEnd());
    EXPECT_EQ(sink.Count(FileDone), 0);
    EXPECT_EQ(sink.Kinds().back(), Ended);
    EXPECT_EQ(RequestsFor("/file.bin").size(), 3u);
    // The bytes that did arrive stay on disk, so a later start has something to go on from.
    EXPECT_EQ(test::Sandbox::ReadFile(PathOf(item)), test::Pattern(0, 600));
    EXPECT_TRUE(log.Contains("Transfer ended short : " + server.Url("/file.bin")));
}

TEST_F(DownloadWorkerTest, AFileThatCannotBeOpenedFailsItsAttempts) {
    test::LogCapture log;
    server.Start([](const test::HttpRequest& request, test::Connection& connection) {
        test::ServePatternFile(request, connection, 1000);
    });
    // Nothing creates this folder: Add writes a file only when there are stored bytes. Opening the
    // target therefore fails although the server would answer correctly.
    DownloadItem& item = Add("missing-folder/file.bin", 1000);
    Start(250ms);
    ASSERT_TRUE(WaitEnd());
    EXPECT_EQ(sink.Count(FileDone), 0);
    EXPECT_EQ(sink.Kinds().back(), Ended);
    EXPECT_EQ(item.doneBytes(), 0u);
    EXPECT_TRUE(log.Contains("fail to open file : " + PathOf(item) + ", error : "));
}

TEST_F(DownloadWorkerTest, ADroppedConnectionIsContinuedFromTheStoredBytes) {
    constexpr uint64_t size = 3 << 20;
    std::atomic<int> served{0};
    server.Start([&](const test::HttpRequest& request, test::Connection& connection) {
        // Only the first request is cut; the second is answered from the offset it asks for.
        if (++served == 1) {
            // Announce everything, deliver half, hang up.
            if (connection.Send(test::Connection::Head(200, size))) {
                connection.SendPattern(0, size / 2);
            }
            return;
        }
        test::ServePatternFile(request, connection, size);
    });
    DownloadItem& item = Add("file.bin", size);
    Start();
    ASSERT_TRUE(WaitEnd());
    EXPECT_EQ(test::Sandbox::ReadFile(PathOf(item)), test::Pattern(0, size));
    const auto requests = RequestsFor("/file.bin");
    ASSERT_EQ(requests.size(), 2u);
    ASSERT_TRUE(requests[1].rangeStart.has_value());
    EXPECT_GT(*requests[1].rangeStart, 0u);
    // Bytes that were sent but not yet read when the connection closed may be lost, so the second
    // request can start anywhere up to 1572864, half of the size.
    EXPECT_LE(*requests[1].rangeStart, size / 2);
    // A dropped connection that a later attempt makes good is not reported as an error.
    EXPECT_EQ(sink.Count(Error), 0);
    EXPECT_EQ(sink.Count(FileDone), 1);
}

TEST_F(DownloadWorkerTest, AStallRunsTheProbeAndTheTransferGoesOn) {
    constexpr uint64_t size = 200000;
    server.Start([&](const test::HttpRequest&, test::Connection& connection) {
        if (connection.Send(test::Connection::Head(200, size)) &&
            connection.SendPattern(0, size / 2)) {
            // The silence lasts longer than the second that counts as a stall, so the probe is
            // asked. It passes, so the connection is kept: one request serves the whole file.
            connection.Hold(1500ms);
            connection.SendPattern(size / 2, size - size / 2);
        }
    });
    DownloadItem& item = Add("file.bin", size);
    Start();
    ASSERT_TRUE(WaitEnd());
    EXPECT_GE(probeHits, 1);
    EXPECT_EQ(RequestsFor("/file.bin").size(), 1u);
    EXPECT_EQ(test::Sandbox::ReadFile(PathOf(item)), test::Pattern(0, size));
    EXPECT_EQ(sink.Count(FileDone), 1);
}

// A stall with the probe failing is a lost network: the window is told that
// the worker waits, the probe is tried again with growing pauses, and when it
// passes the file goes on from its stored bytes without a failed attempt.
TEST_F(DownloadWorkerTest, ALostNetworkIsWaitedForAndTheFileGoesOnWhenItReturns) {
    // Set before the start, so that the first probe after the stall already fails.
    probeAnswers = false;
    constexpr uint64_t size = 200000;
    std::atomic<int> replies{0};
    server.Start([&](const test::HttpRequest& request, test::Connection& connection) {
        if (replies++ == 0) {
            if (connection.Send(test::Connection::Head(200, size)) &&
                connection.SendPattern(0, size / 2)) {
                // The connection stays open but silent, so no transfer error ends it; the worker
                // has to give it up on its own account.
                connection.Hold(30000ms);
            }
            return;
        }
        test::ServePatternFile(request, connection, size);
    });
    DownloadItem& item = Add("file.bin", size);
    Start();
    ASSERT_TRUE(sink.WaitForKind(WaitingForNetwork, 30s));
    // The wait notice is in, so the worker is now trying the probe again; the next try passes and
    // the file goes on.
    probeAnswers = true;
    ASSERT_TRUE(WaitEnd());
    const auto kinds = sink.Kinds();
    const auto waitingAt = std::find(kinds.begin(), kinds.end(), WaitingForNetwork);
    // The probe may fail several times, but the window is told of the wait only once.
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), WaitingForNetwork), 1);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), Error), 0);
    // Bytes flowing again are told at once.
    ASSERT_NE(waitingAt + 1, kinds.end());
    EXPECT_EQ(*(waitingAt + 1), Progress);
    EXPECT_EQ(sink.Count(FileDone), 1);
    for (const auto& notice : sink.Notices()) {
        if (notice.status.kind == WaitingForNetwork) {
            // While nothing arrives the notice must show no speed, not the last one measured.
            EXPECT_EQ(notice.status.speed, 0u);
        }
    }
    const auto requests = RequestsFor("/file.bin");
    ASSERT_EQ(requests.size(), 2u);
    // Half of the 200000 bytes arrived before the stall, so the new request starts at 100000.
    EXPECT_EQ(requests[1].headers.at("range"), "bytes=100000-200000");
    EXPECT_EQ(test::Sandbox::ReadFile(PathOf(item)), test::Pattern(0, size));
}

TEST_F(DownloadWorkerTest, ANetworkLostForTooLongEndsWithTheNetworkLostErrorKeepingTheBytes) {
    probeAnswers = false;
    constexpr uint64_t size = 200000;
    server.Start([&](const test::HttpRequest&, test::Connection& connection) {
        if (connection.Send(test::Connection::Head(200, size)) &&
            connection.SendPattern(0, size / 2)) {
            connection.Hold(30000ms);
        }
    });
    DownloadItem& item = Add("file.bin", size);
    // The worker is built here instead of through Start because the patience has to be set before
    // it runs.
    worker = new DownloadThread(&items, &sink, &worker, &guard, probe.Url("/probe"));
    worker->SetNetworkPatience(2s);
    ASSERT_TRUE(Threader(&worker, &guard).Run());
    ASSERT_TRUE(WaitEnd());
    const auto notices = sink.Notices();
    ASSERT_GE(notices.size(), 2u);
    EXPECT_EQ(notices[notices.size() - 2].status.kind, Error);
    EXPECT_EQ(notices[notices.size() - 2].status.failureKey, "E_NETWORKLOST");
    EXPECT_EQ(notices.back().status.kind, Ended);
    // Giving up must not cost the stored bytes: the item and the file agree on the first 100000,
    // from which a later start can go on.
    EXPECT_EQ(item.doneBytes(), size / 2);
    EXPECT_EQ(test::Sandbox::ReadFile(PathOf(item)), test::Pattern(0, size / 2));
    // The probe is tried repeatedly within the two seconds, not just once at the start and once at
    // the end.
    EXPECT_GE(probeHits, 3);
}

// A server nobody reaches (the connection refused) is no server error, even
// while the probe passes: it is waited for like a lost network, not given up
// after three quick attempts.
TEST_F(DownloadWorkerTest, AFileServerNobodyReachesIsWaitedForLikeALostNetwork) {
    int freePort = 0;
    {
        // The server goes at the end of this block and leaves a port where a connect is refused.
        test::TestServer gone;
        freePort = gone.Start();
    }
    items.push_back(std::make_shared<DownloadItem>(
        "g", "1", box.Join("file.bin"), wxString::Format("http://127.0.0.1:%d/file.bin", freePort),
        1000, 0));
    worker = new DownloadThread(&items, &sink, &worker, &guard, probe.Url("/probe"));
    worker->SetNetworkPatience(3s);
    ASSERT_TRUE(Threader(&worker, &guard).Run());
    ASSERT_TRUE(WaitEnd());
    const auto notices = sink.Notices();
    ASSERT_GE(notices.size(), 2u);
    // The reason is the lost network and not E_UNEXPECTED, the key that three refused replies
    // would give.
    EXPECT_EQ(notices[notices.size() - 2].status.failureKey, "E_NETWORKLOST");
    EXPECT_GE(probeHits, 1);  // the network was there: the server was waited for
}

// Segments stored past the prefix (a record of a file fetched over several
// connections) are kept however little is missing: only the holes are asked
// for, and every byte lands where it belongs.
TEST_F(DownloadWorkerTest, StoredSegmentsAreKeptAndOnlyTheHolesAreAsked) {
    // The file has 3 MiB. Stored are 0 to 1 MiB and 2 to 2.5 MiB, which leaves two holes: 1 to 2
    // MiB and 2.5 to 3 MiB.
    constexpr uint64_t kMiB = 1 << 20;
    constexpr uint64_t size = 3 * kMiB;
    test::TestServer files;
    files.ServeVirtualFile("/file.bin", size);
    files.Start();
    const ByteRanges kept = [] {
        ByteRanges ranges;
        ranges.Add(0, kMiB);
        ranges.Add(2 * kMiB, 2 * kMiB + kMiB / 2);
        return ranges;
    }();
    // The hole inside the stored part is filled with zero bytes. If the worker took the file's
    // length as progress, these zeros would remain and the comparison at the end would fail.
    std::string stored(2 * kMiB + kMiB / 2, '\0');
    for (const auto& range : kept.Ranges()) {
        stored.replace(range.first, range.end - range.first,
                       test::TestServer::PatternBytes(range.first, range.end - range.first));
    }
    box.WriteFile("file.bin", stored);
    // The item itself is told only the unbroken first MiB; the piece behind the hole is added as a
    // segment, and this has to happen before the worker starts.
    items.push_back(std::make_shared<DownloadItem>("g", "1", box.Join("file.bin"),
                                                   files.Url("/file.bin"), size, kMiB));
    items.back()->AddSegments(kept);
    Start();
    ASSERT_TRUE(WaitEnd());
    EXPECT_EQ(sink.Count(FileDone), 1);
    EXPECT_EQ(test::Sandbox::ReadFile(box.Join("file.bin")),
              test::TestServer::PatternBytes(0, size));
    for (const auto& request : files.Requests("/file.bin")) {
        unsigned long long first = 0;
        unsigned long long last = 0;
        ASSERT_EQ(std::sscanf(request.Header("Range").c_str(), "bytes=%llu-%llu", &first, &last),
                  2);
        for (const auto& range : kept.Ranges()) {
            // The last index of a request is inclusive while a range's end is not. A request for
            // 1048576-2097151 thus touches neither stored piece: it starts at the end of the first
            // and stops one byte before the second.
            EXPECT_TRUE(last < range.first || first >= range.end)
                << request.Header("Range") << " asks stored bytes again";
        }
    }
}

TEST_F(DownloadWorkerTest, AStopDuringATransferEndsSoonWithEndedOnly) {
    server.Start([](const test::HttpRequest& request, test::Connection& connection) {
        test::ServePatternFile(request, connection, 64 << 20, 1 << 16, 20ms);
    });
    DownloadItem& item = Add("file.bin", 64 << 20);
    Start();
    ASSERT_TRUE(sink.WaitForKind(Progress));
    // The stop is only asked for: it returns while the worker is held inside
    // its next notice (a stop that waited for the worker would return only
    // once the hold gave up).
    sink.HoldOn(Progress);
    ASSERT_TRUE(sink.WaitHeld());
    // Stop tells whether the request was placed; the end itself is seen further down by WaitEnd.
    EXPECT_TRUE(Threader(&worker, &guard).Stop());
    EXPECT_TRUE(sink.WaitHeld(0ms));
    sink.Release();
    // It ends at its next pause point, the file unfinished.
    ASSERT_TRUE(WaitEnd());

    const auto notices = sink.Notices();
    EXPECT_EQ(notices.back().status.kind, Ended);
    EXPECT_EQ(notices.back().id, ID_DOWNLOAD_END);
    // An end that was asked for is not a failure, so Ended comes without an Error before it.
    EXPECT_EQ(sink.Count(Error), 0);
    EXPECT_GT(item.doneBytes(), 0u);
    // The count and the file must agree after a stop, because the next run continues from the
    // count.
    EXPECT_EQ(FileSize(PathOf(item)), item.doneBytes());
    EXPECT_EQ(test::Sandbox::ReadFile(PathOf(item)), test::Pattern(0, item.doneBytes()));
}

TEST_F(DownloadWorkerTest, APauseHoldsTheFileStillAndAResumeFinishesIt) {
    constexpr uint64_t size = 4 << 20;
    server.Start([&](const test::HttpRequest& request, test::Connection& connection) {
        test::ServePatternFile(request, connection, size, 1 << 16, 25ms);
    });
    DownloadItem& item = Add("file.bin", size);
    Start();
    ASSERT_TRUE(sink.WaitForKind(Progress));
    // Pause, like Stop, only leaves a request; the Paused notice tells when the worker has really
    // stopped writing.
    ASSERT_TRUE(Threader(&worker, &guard).Pause());
    // The worker answers at its pause point with the Paused notice.
    ASSERT_TRUE(sink.WaitForKind(Paused));
    EXPECT_EQ(sink.Kinds().back(), Paused);
    // Every counted byte is in the file (this server answers segments past
    // the first wrongly, so the file may hold a segment that one connection
    // will write again and no longer counts).
    const uint64_t held = FileSize(PathOf(item));
    EXPECT_LE(item.storedRanges().End(), held);
    // Two seconds are many times the server's 25 ms step, so a transfer that went on would show in
    // the file's size.
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(FileSize(PathOf(item)), held);

    // Paused is the last notice at this point, so its index is the list's size less one and the
    // answer to the resume must come right behind it.
    const size_t pausedAt = sink.Kinds().size() - 1;
    ASSERT_TRUE(Threader(&worker, &guard).Resume());
    ASSERT_TRUE(WaitEnd());
    // Resumed comes before anything the worker sends once it goes on.
    EXPECT_EQ(sink.Kinds().at(pausedAt + 1), Resumed);
    EXPECT_EQ(test::Sandbox::ReadFile(PathOf(item)), test::Pattern(0, size));
    EXPECT_EQ(sink.Count(FileDone), 1);
}

TEST_F(DownloadWorkerTest, OffsetsBeyondFourGiBAreCountedAndAsked) {
    // Both values lie past 2^32 = 4294967296: the total is 4295267296 and the stored count
    // 4294968296. Cut to 32 bits the stored count would read as 1000.
    constexpr uint64_t total = (4ull << 30) + 300000;
    constexpr uint64_t stored = (4ull << 30) + 1000;
    server.Start([&](const test::HttpRequest& request, test::Connection& connection) {
        test::ServePatternFile(request, connection, total);
    });
    const std::string path = box.Join("large.bin");
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        // A sparse file has the length without filling the disk. Its bytes read as zero and not as
        // the pattern, so only the part that the worker adds is compared.
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(stored)), 0);  // sparse
        ::close(fd);
    }
    items.push_back(std::make_shared<DownloadItem>("g", "large", path, server.Url("/large.bin"),
                                                   total, stored));
    Start();
    ASSERT_TRUE(WaitEnd());

    const auto requests = RequestsFor("/large.bin");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].headers.at("range"), "bytes=4294968296-4295267296");
    EXPECT_EQ(items[0]->doneBytes(), total);
    EXPECT_EQ(FileSize(path), total);

    // The fetched part has 300000 - 1000 = 299000 bytes and is read from its true offset, which
    // shows that it was written there.
    std::string tail(total - stored, '\0');
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::pread(fd, tail.data(), tail.size(), static_cast<off_t>(stored)),
              static_cast<ssize_t>(tail.size()));
    ::close(fd);
    // Compared inside EXPECT_TRUE so that a mismatch does not print 299000 bytes.
    EXPECT_TRUE(tail == test::Pattern(stored, total - stored));

    const auto notices = sink.Notices();
    ASSERT_GE(notices.size(), 3u);
    EXPECT_EQ(notices.front().status.kind, Resumed);
    EXPECT_EQ(notices.front().status.doneBytes, stored);
    const auto& done = notices[notices.size() - 2];
    EXPECT_EQ(done.status.kind, FileDone);
    EXPECT_EQ(done.status.fileDoneBytes, total);
    EXPECT_EQ(done.status.Percent(), 100);
}

// The file a size is unknown for: 300000 bytes, in several chunks.
constexpr uint64_t kUntold = 300000;

using Serve = std::function<void(const test::HttpRequest&, test::Connection&)>;

void SendChunked(const test::HttpRequest&, test::Connection& connection) {
    if (connection.Send(
            test::Connection::Head(200, std::nullopt, {"Transfer-Encoding: chunked"}))) {
        // The stream closes with its last chunk, so the client can tell a whole file from a cut
        // one although no size was announced.
        connection.SendChunkedPattern(0, kUntold);
    }
}

// A file of unknown size: how much is stored, how the server answers a GET, whether that proves
// the file whole, and how many GETs it takes.
struct UntoldCase {
    const char* name;
    uint64_t stored;
    Serve serve;
    bool complete;
    size_t requests;
};

class UntoldSizes : public DownloadWorkerTest, public testing::WithParamInterface<UntoldCase> {};

TEST_P(UntoldSizes, EndWhenTheReplyMarksItsEndOrTheServerSaysItIsReached) {
    const UntoldCase& row = GetParam();
    server.Start([&row](const test::HttpRequest& request, test::Connection& connection) {
        // The size query learns nothing: the file's size stays unknown.
        if (request.method == "HEAD") {
            // A head without a length is a valid answer that carries no size.
            connection.Send(test::Connection::Head(200, std::nullopt));
            return;
        }
        row.serve(request, connection);
    });
    DownloadItem& item = Add("file.bin", kUnknownBytes, test::Pattern(0, row.stored));
    // SizesThenGoOn has to follow, since the worker holds once it has asked the sizes and would
    // not go on without it.
    Start();
    EXPECT_EQ(SizesThenGoOn().totalBytes, kUnknownBytes);
    ASSERT_TRUE(WaitEnd());
    // Only GET requests are counted; the size query is a HEAD to the same path.
    EXPECT_EQ(RequestsFor("/file.bin", "GET").size(), row.requests);
    if (row.complete) {
        EXPECT_EQ(test::Sandbox::ReadFile(PathOf(item)), test::Pattern(0, kUntold));
        // The item starts without a size and takes it from what arrived, so the total and the
        // percentage are right at the end.
        EXPECT_EQ(item.totalBytes(), kUntold);
        EXPECT_EQ(sink.Count(FileDone), 1);
        EXPECT_EQ(sink.Count(Error), 0);
        const Status done = sink.Notices().back().status;
        EXPECT_EQ(done.totalBytes, kUntold);
        EXPECT_EQ(done.Percent(), 100);
    } else {
        EXPECT_EQ(sink.Count(FileDone), 0);
        EXPECT_EQ(sink.Kinds().back(), Ended);
        // In the failed cases whatever was kept must be a true beginning of the file and counted
        // exactly, so that a later run can continue from it.
        EXPECT_EQ(item.doneBytes(), FileSize(PathOf(item)));
        EXPECT_EQ(test::Sandbox::ReadFile(PathOf(item)), test::Pattern(0, item.doneBytes()));
    }
}

// A 416 ends the file only when the size it names equals the stored count. Stored 300000 against
// 300000 completes with one request; stored 1000 against a named 1001 leaves a byte missing, so
// all three attempts fail, as they do when no size is named.
INSTANTIATE_TEST_SUITE_P(
    Replies, UntoldSizes,
    testing::Values(
        UntoldCase{"Chunked", 0, &SendChunked, true, 1},
        UntoldCase{
            "ChunkedRange", 0,
            [](const test::HttpRequest&, test::Connection& connection) {
                if (connection.Send(test::Connection::Head(
                        206, std::nullopt,
                        {"Content-Range: bytes 0-299999/*", "Transfer-Encoding: chunked"}))) {
                    connection.SendChunkedPattern(0, kUntold);
                }
            },
            true, 1},
        UntoldCase{"WithLength", 0,
                   [](const test::HttpRequest& request, test::Connection& connection) {
                       test::ServePatternFile(request, connection, kUntold);
                   },
                   true, 1},
        // A reply that just closes may have been cut: the server's 416 from
        // there says it was not.
        UntoldCase{"ClosedThenAtTheEnd", 0,
                   [](const test::HttpRequest& request, test::Connection& connection) {
                       if (request.rangeStart.value_or(0) > 0) {
                           test::ServePatternFile(request, connection, kUntold);
                       } else if (connection.Send(test::Connection::Head(200, std::nullopt))) {
                           connection.SendPattern(0, kUntold);
                       }
                   },
                   true, 2},
        // All of it kept from an earlier run whose record had no size.
        UntoldCase{"StoredToTheEnd", kUntold,
                   [](const test::HttpRequest& request, test::Connection& connection) {
                       test::ServePatternFile(request, connection, kUntold);
                   },
                   true, 1},
        UntoldCase{"AtAnotherEnd", 1000,
                   [](const test::HttpRequest&, test::Connection& connection) {
                       connection.Send(
                           test::Connection::Head(416, 0, {"Content-Range: bytes */1001"}));
                   },
                   false, 3},
        UntoldCase{"UnsatisfiableWithoutItsSize", 1000,
                   [](const test::HttpRequest&, test::Connection& connection) {
                       connection.Send(test::Connection::Head(416, 0));
                   },
                   false, 3},
        // Cut chunks (no last chunk) are no whole file.
        UntoldCase{"ChunksCut", 0,
                   [](const test::HttpRequest& request, test::Connection& connection) {
                       if (request.rangeStart.value_or(0) == 0 &&
                           connection.Send(test::Connection::Head(
                               200, std::nullopt, {"Transfer-Encoding: chunked"}))) {
                           // Chunk sizes are hexadecimal: 2000 means 8192 bytes. The closing chunk
                           // of size 0 does not follow, and later requests from a stored offset
                           // get no reply at all.
                           connection.Send("2000\r\n" + test::Pattern(0, 0x2000) + "\r\n");
                       }
                   },
                   false, 3}),
    [](const testing::TestParamInfo<UntoldCase>& info) { return std::string(info.param.name); });

struct SizeCase {
    const char* name;
    // The answer to the nth header-only query.
    std::function<void(int, test::Connection&)> head;
    // The size known from the configuration; 0 means that there is none.
    uint64_t configured;
    uint64_t sized;  // the total the worker holds with
    // How many HEAD requests the worker may send before it settles for an answer.
    size_t queries;
};

class SizeQueries : public DownloadWorkerTest, public testing::WithParamInterface<SizeCase> {};

TEST_P(SizeQueries, AreAskedAgainThenTheConfiguredSizeServes) {
    const SizeCase& row = GetParam();
    std::atomic<int> heads{0};
    // The file itself comes as a chunked stream, as from a server that tells
    // no length.
    server.Start([&](const test::HttpRequest& request, test::Connection& connection) {
        if (request.method == "HEAD") {
            // The counter is raised after it is read, so the first query is number 0.
            row.head(heads++, connection);
        } else {
            SendChunked(request, connection);
        }
    });
    DownloadItem& item = Add("file.bin", kUnknownBytes);
    // The configured size is kept apart from the item's total, which stays unknown until the
    // queries are done.
    item.SetConfiguredBytes(row.configured);
    Start();
    const Status sized = SizesThenGoOn();
    // With a single item in the list the total of the run and that of the file are the same.
    EXPECT_EQ(sized.totalBytes, row.sized);
    EXPECT_EQ(sized.fileTotalBytes, row.sized);
    ASSERT_TRUE(WaitEnd());
    EXPECT_EQ(RequestsFor("/file.bin", "HEAD").size(), row.queries);
    // However the size was found, the file itself takes one GET, because the chunked stream marks
    // its own end.
    EXPECT_EQ(RequestsFor("/file.bin", "GET").size(), 1u);
    EXPECT_EQ(test::Sandbox::ReadFile(PathOf(item)), test::Pattern(0, kUntold));
    EXPECT_EQ(sink.Count(FileDone), 1);
    EXPECT_EQ(sink.Count(Error), 0);
}

void Busy(int, test::Connection& connection) {
    // A 503 may pass, so the query is repeated, up to three in all, before the configured size is
    // used.
    connection.Send(test::Connection::Head(503, 0));
}

void NoLength(int, test::Connection& connection) {
    // A proper reply that lacks a length is final: asking again would bring nothing new, so one
    // query is enough.
    connection.Send(test::Connection::Head(200, std::nullopt));
}

// When the queries bring no size, the configured one is taken; with 0 configured the total stays
// unknown. A first answer of 503 or a dropped connection costs one more query and nothing else.
INSTANTIATE_TEST_SUITE_P(
    Answers, SizeQueries,
    testing::Values(SizeCase{"BusyOnce",
                             [](int query, test::Connection& connection) {
                                 connection.Send(
                                     test::Connection::Head(query == 0 ? 503 : 200, kUntold));
                             },
                             0, kUntold, 2},
                    // As a lost reply: the connection goes without a word.
                    SizeCase{"DroppedOnce",
                             [](int query, test::Connection& connection) {
                                 if (query > 0) {
                                     connection.Send(test::Connection::Head(200, kUntold));
                                 }
                             },
                             0, kUntold, 2},
                    SizeCase{"AlwaysBusy", &Busy, kUntold, kUntold, 3},
                    SizeCase{"WithoutLength", &NoLength, kUntold, kUntold, 1},
                    SizeCase{"AlwaysBusyUnconfigured", &Busy, 0, kUnknownBytes, 3},
                    SizeCase{"WithoutLengthUnconfigured", &NoLength, 0, kUnknownBytes, 1}),
    [](const testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

TEST_F(DownloadWorkerTest, AWholeReplyWithoutLengthThatIsNotTheFileLeavesNothing) {
    // An error page in chunks where the 1000-byte file was asked for.
    server.Start([](const test::HttpRequest&, test::Connection& connection) {
        if (connection.Send(
                test::Connection::Head(200, std::nullopt, {"Transfer-Encoding: chunked"}))) {
            // The chunk size 1a is 26, the length of the page, and the closing chunk of size 0
            // makes the reply complete for HTTP. Only the item's size of 1000 shows that this is
            // not the file.
            connection.Send("1a\r\n<html>Please log in</html>\r\n0\r\n\r\n");
        }
    });
    DownloadItem& item = Add("file.bin", 1000);
    Start();
    ASSERT_TRUE(WaitEnd());
    EXPECT_EQ(RequestsFor("/file.bin").size(), 3u);
    // Each attempt asked from byte 0 again.
    for (const auto& request : RequestsFor("/file.bin")) {
        // Had the 26 bytes of the first page been kept, the second attempt would have asked for
        // bytes=26-1000 and added to them.
        EXPECT_EQ(request.headers.at("range"), "bytes=0-1000");
    }
    // A whole reply starts the file again from its first byte, so a wrong one has to be taken out
    // of the file and of the count.
    EXPECT_EQ(FileSize(PathOf(item)), 0u);
    EXPECT_EQ(item.doneBytes(), 0u);
    EXPECT_EQ(sink.Count(Error), 1);
}

}  // namespace
