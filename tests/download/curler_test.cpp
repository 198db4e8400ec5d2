/*
 * Drives CURLer against local HTTP servers: whole documents through Fetch, sizes through
 * QueryContentLength, and byte ranges through a multi handle that RangeRun pumps. The servers get
 * their replies before they start and record the requests they receive, so a test can compare both
 * what the client returned and what it sent. Failures of Fetch arrive as exceptions and are
 * compared by their text, while a failed size query answers 0 and leaves one log line.
 */
#include "download/curler.h"

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/test_server.h"

namespace {

using namespace std::chrono_literals;

// A port on 127.0.0.1 where nothing listens any more.
int ClosedPort() {
    // Starting a server yields a port that was free a moment ago; once it is stopped, a connect to
    // that port is refused at once instead of timing out.
    test::TestServer gone;
    const int port = gone.Start();
    gone.Stop();
    return port;
}

std::string Unreachable(const std::string& path) {
    // Each call starts and stops a server of its own, so two calls may give different ports. Keep
    // the string when the same URL is needed twice.
    return "http://127.0.0.1:" + std::to_string(ClosedPort()) + path;
}

std::string FetchError(CURLer& curler, const std::string& url, std::vector<char>& buffer) {
    // Success comes back as an empty string, so one comparison covers both outcomes. Only
    // std::runtime_error is turned into text; another exception type leaves this function and
    // fails the test.
    try {
        curler.Fetch(url, buffer);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return {};
}

class CurlerTest : public testing::Test {
  protected:
    void SetUp() override {
        server.ServeBytes("/doc.xml", "<game version=\"1\"/>");
        server.ServeBytes("/empty.xml", "");
        server.ServeRedirect("/moved", "/doc.xml", 301);
        // This route points at itself, so following it ends at the client's redirect maximum
        // instead of at a document.
        server.ServeRedirect("/loop", "/loop", 302);
        // 399 is the last status that still counts as success and 400 the first that does not.
        for (int status : {399, 400, 404, 500}) {
            server.ServeStatus("/status/" + std::to_string(status), status, "server text");
        }
        server.Start();
    }

    std::string Url(const std::string& path) const { return server.Url(path); }

    test::TestServer server;
    CURLer curler;
};

TEST_F(CurlerTest, FetchAppendsOneZeroByteToTheDocument) {
    // The old content shows that Fetch replaces what the buffer held instead of adding to it.
    std::vector<char> buffer{'o', 'l', 'd'};
    curler.Fetch(Url("/doc.xml"), buffer);
    const std::string expected = "<game version=\"1\"/>";
    // The document has 19 characters, so the buffer holds 20: the zero byte lets a parser read it
    // as a C string.
    ASSERT_EQ(buffer.size(), expected.size() + 1);
    EXPECT_EQ(std::string(buffer.data(), expected.size()), expected);
    EXPECT_EQ(buffer.back(), '\0');

    // An empty body still leaves the zero byte, so buffer.data() can be read as a string here too.
    curler.Fetch(Url("/empty.xml"), buffer);
    EXPECT_EQ(buffer, std::vector<char>{'\0'});
}

TEST_F(CurlerTest, EveryRequestCarriesTheUserAgent) {
    std::vector<char> buffer;
    curler.Fetch(Url("/doc.xml"), buffer);
    // The size query sends a HEAD request, so the server sees the same path twice, in the order of
    // the calls.
    curler.QueryContentLength(Url("/doc.xml"));
    const auto requests = server.Requests("/doc.xml");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[1].method, "HEAD");
    for (const auto& request : requests) {
        EXPECT_EQ(request.Header("User-Agent"), "Tidewell");
    }
}

struct StatusCase {
    const char* path;
    const char* error;  // "" when the fetch succeeds
};

class FetchStatusTest : public CurlerTest, public testing::WithParamInterface<StatusCase> {};

TEST_P(FetchStatusTest, OnlyFinalStatusesOf400AndAboveFail) {
    std::vector<char> buffer;
    // An empty expected text stands for success, because FetchError returns an empty string when
    // nothing was raised.
    EXPECT_EQ(FetchError(curler, Url(GetParam().path), buffer), GetParam().error);
    if (*GetParam().error != '\0') {
        // The server's error text must not pass for a document.
        EXPECT_TRUE(buffer.empty());
    } else {
        EXPECT_FALSE(buffer.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, FetchStatusTest,
    testing::Values(StatusCase{"/doc.xml", ""}, StatusCase{"/moved", ""},
                    StatusCase{"/status/399", ""},
                    StatusCase{"/status/400", "Unexpected http status code of http accessor [400]"},
                    StatusCase{"/status/404", "Unexpected http status code of http accessor [404]"},
                    StatusCase{"/status/500", "Unexpected http status code of http accessor [500]"},
                    StatusCase{"/loop",
                               "Invalid code of http accessor : Number of redirects hit "
                               "maximum amount[47]"}));

TEST_F(CurlerTest, RedirectIsFollowedToTheFinalDocument) {
    std::vector<char> buffer;
    curler.Fetch(Url("/moved"), buffer);
    EXPECT_STREQ(buffer.data(), "<game version=\"1\"/>");
}

TEST_F(CurlerTest, OnlyHttpAndHttpsAreSpoken) {
    const std::string local = "file://" + std::string(TIDEWELL_SOURCE_DIR) + "/README.md";
    server.ServeRedirect("/to-file", local, 302);
    std::vector<char> buffer;
    // The first URL names the local file directly, the second reaches it through the server's
    // redirect. The protocol limit has to cover both the first request and the ones that follow
    // from it.
    for (const std::string& url : {local, Url("/to-file")}) {
        EXPECT_NE(FetchError(curler, url, buffer), "") << url;
        EXPECT_TRUE(buffer.empty()) << url;
        EXPECT_EQ(curler.QueryContentLength(url), 0) << url;
    }
}

TEST_F(CurlerTest, UnreachableHostNamesTheConnectFailure) {
    std::vector<char> buffer;
    // The number in brackets is libcurl's own result code, here CURLE_COULDNT_CONNECT.
    EXPECT_EQ(FetchError(curler, Unreachable("/doc.xml"), buffer),
              "Invalid code of http accessor : Couldn't connect to server[7]");
    EXPECT_TRUE(buffer.empty());
}

TEST_F(CurlerTest, FetchSucceedsAfterAFailureOnTheSameInstance) {
    std::vector<char> buffer;
    // The refused transfer must leave nothing behind in the instance that would spoil the next
    // one, neither its status nor its error.
    EXPECT_FALSE(FetchError(curler, Url("/status/404"), buffer).empty());
    curler.Fetch(Url("/doc.xml"), buffer);
    EXPECT_STREQ(buffer.data(), "<game version=\"1\"/>");
}

TEST_F(CurlerTest, DocumentsAreTakenUpToTheirLimitAndRefusedPastIt) {
    constexpr uint64_t limit = CURLer::kLongestDocument;
    test::BodyOptions untold;
    // Without a Content-Length the client learns the size only by counting what arrives, so this
    // takes another path to the refusal than a length announced past the limit.
    untold.sendLength = false;
    test::TestServer documents;
    documents.ServeVirtualFile("/limit.xml", limit);
    documents.ServeVirtualFile("/over-untold.xml", limit + 1, untold);
    documents.ServeVirtualFile("/over-told.xml", limit + 1);
    // A body that never ends, as far as the client can tell.
    documents.ServeVirtualFile("/endless.xml", uint64_t{1} << 40, untold);
    documents.Start();
    std::vector<char> buffer;
    curler.Fetch(documents.Url("/limit.xml"), buffer);
    // The limit counts the document alone; the zero byte comes on top of it.
    EXPECT_EQ(buffer.size(), limit + 1);
    const std::string refused = "Document longer than " + std::to_string(limit) + " bytes";
    for (const char* path : {"/over-untold.xml", "/over-told.xml", "/endless.xml"}) {
        // The server's count runs on over all its replies, so each case is judged by the
        // difference. For the first case the buffer still holds the full document fetched above,
        // which the refusal has to clear.
        const uint64_t sentBefore = documents.BodyBytesSent();
        EXPECT_EQ(FetchError(curler, documents.Url(path), buffer), refused) << path;
        EXPECT_TRUE(buffer.empty());
        // The transfer stopped near the limit (what the sockets held aside).
        EXPECT_LT(documents.BodyBytesSent() - sentBefore, 2 * limit) << path;
    }
}

// One reply and the answer it must give: the length, -1 when the server tells none, or 0 together
// with a log line when the query failed.
struct LengthCase {
    const char* name;
    double expected;
    const char* logged;  // the error line's text, "" when nothing is logged
};

class QueryContentLengthTest : public testing::TestWithParam<LengthCase> {};

TEST_P(QueryContentLengthTest, AnswersLengthMinusOneOrZero) {
    test::TestServer server;
    server.ServeBytes("/sized", std::string(1234, 'x'));
    server.ServeBytes("/unsized", std::string(1234, 'x'), {.sendLength = false});
    // 5 GiB does not fit in 32 bits; a length cut to that width would come out as 1 GiB.
    server.ServeVirtualFile("/huge", 5ull << 30);
    server.ServeStatus("/missing", 404);
    server.ServeRedirect("/moved", "/sized");
    server.Start();
    const std::string name = GetParam().name;
    const std::string url = name == "/unreachable" ? Unreachable(name) : server.Url(name);

    // The capture has to exist before the query runs, since it is what collects the error line.
    test::LogCapture log;
    CURLer curler;
    EXPECT_EQ(curler.QueryContentLength(url), GetParam().expected);
    const std::string logged = GetParam().logged;
    const auto lines = log.Lines();
    if (logged.empty()) {
        EXPECT_TRUE(lines.empty());
    } else {
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("[E] " + logged), std::string::npos) << lines[0];
    }
    // A size query must not fetch the body, so no request may be a GET, the one after a redirect
    // included. For the unreachable host the list is empty.
    for (const auto& request : server.Requests()) {
        EXPECT_EQ(request.method, "HEAD");
    }
}

// Test names may hold only letters, digits and underscores, so the name generator skips the
// leading slash: /sized becomes sized.
INSTANTIATE_TEST_SUITE_P(
    Replies, QueryContentLengthTest,
    testing::Values(LengthCase{"/sized", 1234, ""}, LengthCase{"/moved", 1234, ""},
                    LengthCase{"/huge", 5.0 * (1ull << 30), ""}, LengthCase{"/unsized", -1, ""},
                    LengthCase{"/missing", 0, "Unexpected http status code of http accessor [404]"},
                    LengthCase{"/unreachable", 0,
                               "Invalid code of http accessor : Couldn't connect to server[7]"}),
    [](const auto& info) { return std::string(info.param.name + 1); });

// Runs a range transfer on a multi handle the way the download worker does.
struct RangeRun {
    std::string received;
    long status = 0;
    CURLcode result = CURLE_OK;
    int idleWaits = 0;  // waits that saw no activity for a whole second

    // libcurl's write callback. Returning less than size * count would make libcurl abort the
    // transfer, so the full amount is reported. The context is the RangeRun that Run passed in.
    static size_t Collect(char* data, size_t size, size_t count, void* context) {
        static_cast<RangeRun*>(context)->received.append(data, size * count);
        return size * count;
    }

    void Run(CURLer& curler, const std::string& url, int64_t first, int64_t last) {
        // The multi handle is declared first and so destroyed last; the easy handle is taken out
        // of it below before either goes, as libcurl asks.
        const MultiHandle multi = curler.InitMulti();
        const EasyHandle easy = curler.CreateRangeTransfer(url, this, &Collect, first, last);
        CURLer::AddTransfer(multi, easy);
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        int running = 1;
        // The first call starts the transfer and sets running, which the loop then depends on. The
        // deadline keeps a transfer that hangs from blocking the whole run.
        CURLer::Perform(multi, running);
        while (running > 0 && std::chrono::steady_clock::now() < deadline) {
            const int ready = CURLer::WaitForActivity(multi);
            ASSERT_GE(ready, 0);
            idleWaits += ready == 0 ? 1 : 0;
            CURLer::Perform(multi, running);
        }
        int left = 0;
        // The transfer's own result comes only through this message queue. It is read before the
        // easy handle is removed, because removal drops its pending messages.
        while (CURLMsg* message = CURLer::ReadInfo(multi, left)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy.get()) {
                result = message->data.result;
            }
        }
        status = CURLer::GetResponseCode(easy);
        curl_multi_remove_handle(multi.get(), easy.get());
        EXPECT_EQ(running, 0) << "transfer did not end in time";
    }
};

TEST(CurlerRangeTest, DeliversTheRestOfAFileFromTheStoredCount) {
    test::TestServer server;
    const std::string content = test::TestServer::PatternBytes(0, 1000);
    server.ServeBytes("/game.zip", content);
    server.Start();

    CURLer curler;
    RangeRun run;
    // The end passed is the file's size, one past the last index 999. A server trims such a range
    // to what exists, so 600 bytes come back, from 400 to 999.
    run.Run(curler, server.Url("/game.zip"), 400, 1000);
    EXPECT_EQ(run.result, CURLE_OK);
    EXPECT_EQ(run.status, 206);
    EXPECT_EQ(run.received, content.substr(400));
    const auto requests = server.Requests("/game.zip");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Header("Range"), "bytes=400-1000");
    EXPECT_EQ(requests[0].Header("User-Agent"), "Tidewell");
}

TEST(CurlerRangeTest, OffsetsPastFourGibibytesStayExact) {
    test::TestServer server;
    const uint64_t size = 5ull << 30;
    server.ServeVirtualFile("/big.zip", size);
    server.Start();

    CURLer curler;
    RangeRun run;
    // Only the last 4096 bytes of the 5 GiB are transferred. An offset cut to 32 bits would ask
    // for a place near 1 GiB, where the pattern and the header would differ.
    const int64_t stored = static_cast<int64_t>(size) - 4096;
    run.Run(curler, server.Url("/big.zip"), stored, static_cast<int64_t>(size));
    EXPECT_EQ(run.status, 206);
    EXPECT_EQ(run.received, test::TestServer::PatternBytes(static_cast<uint64_t>(stored), 4096));
    EXPECT_EQ(server.Requests("/big.zip").at(0).Header("Range"),
              "bytes=" + std::to_string(stored) + "-" + std::to_string(size));
}

TEST(CurlerRangeTest, AStalledReplyShowsAsASecondWithoutActivity) {
    test::TestServer server;
    const std::string content = test::TestServer::PatternBytes(0, 200000);
    // The reply pauses for 2.5 seconds halfway, longer than one wait, so at least one wait ends
    // with nothing seen. The transfer must then still deliver all bytes.
    server.ServeBytes("/slow.zip", content, {.faultAfter = 100000, .stall = 2500ms});
    server.Start();

    CURLer curler;
    RangeRun run;
    run.Run(curler, server.Url("/slow.zip"), 0, 200000);
    EXPECT_GE(run.idleWaits, 1);
    EXPECT_EQ(run.received, content);
}

TEST(CurlerWaitTest, WithoutSocketsSleepsASecondAndReportsActivity) {
    CURLer curler;
    const MultiHandle multi = curler.InitMulti();
    const auto start = std::chrono::steady_clock::now();
    // An empty multi handle has no socket to wait on. The sleep keeps a calling loop from
    // spinning, and the answer 1 keeps the pause from being counted as a stall.
    EXPECT_EQ(CURLer::WaitForActivity(multi), 1);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 950ms);
}

struct ErrorCase {
    const char* name;
    std::function<void()> call;
    std::string message;
};

class CurlerErrorTest : public testing::TestWithParam<ErrorCase> {};

TEST_P(CurlerErrorTest, RaisesTheExactText) {
    try {
        GetParam().call();
        // Without this a call that raises nothing would pass unnoticed.
        ADD_FAILURE() << "no error raised";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), GetParam().message);
    }
}

size_t Discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CurlerErrorTest,
    testing::Values(
        ErrorCase{"Perform",
                  [] {
                      // A null handle makes libcurl refuse the call, so running keeps its 0, which
                      // the message repeats.
                      int running = 0;
                      CURLer::Perform(MultiHandle(), running);
                  },
                  "Fail to perform multiple access of http : Invalid multi handle[1], "
                  "running_num : 0"},
        ErrorCase{"Wait", [] { CURLer::WaitForActivity(MultiHandle()); },
                  "Fail to select multiple file descriptor : Invalid m code of http accessor : "
                  "Invalid multi handle[1]"},
        ErrorCase{"Range",
                  [] {
                      // libcurl refuses option strings longer than 8 MB.
                      CURLer curler;
                      // 9 << 20 characters are 9 MiB, above that bound, so setting the URL fails
                      // before any connection is made. The null context is therefore not used.
                      const wxString url = "http://127.0.0.1/" + wxString(9 << 20, 'a');
                      curler.CreateRangeTransfer(url, nullptr, &Discard, 400, 1000);
                  },
                  "Invalid code of http accessor : A libcurl function was given a bad "
                  "argument[43], range : 400-1000"},
        ErrorCase{"Handle", [] { CURLer::CheckHandle(nullptr); },
                  "Invalid handle of http accessor"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CurlerHandleTest, QueriesOnANullHandleAnswerZero) {
    const EasyHandle none;
    CURLer::PauseTransfer(none);
    // On an empty handle pausing and resuming must simply return, and 0 stands for no status and
    // no speed, so callers need no check of their own.
    CURLer::ResumeTransfer(none);
    EXPECT_EQ(CURLer::GetResponseCode(none), 0);
    EXPECT_EQ(CURLer::GetDownloadSpeed(none), 0u);
    EXPECT_FALSE(CURLer::IsFailureStatus(399));
    EXPECT_TRUE(CURLer::IsFailureStatus(400));
}

}  // namespace
