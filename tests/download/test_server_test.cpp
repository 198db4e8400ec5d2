// The loopback server's faults are what other tests rely on, so they are checked here.
#include "support/test_server.h"

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/sandbox.h"

namespace {

using namespace std::chrono_literals;

// One request and the reply expected for it. An empty range sends no Range header at all; first
// and count select the slice of the 1000-byte content that the body must equal.
struct RangeCase {
    const char* range;
    int status;
    const char* contentRange;  // "" when absent
    uint64_t first;
    uint64_t count;
};

class TestServerRangeTest : public testing::TestWithParam<RangeCase> {};

TEST_P(TestServerRangeTest, AnswersRangesAsAFileServer) {
    test::TestServer server;
    const std::string content = test::TestServer::PatternBytes(0, 1000);
    server.ServeBytes("/file", content);
    server.Start();
    httplib::Client client("127.0.0.1", server.Port());
    httplib::Headers headers;
    if (*GetParam().range != '\0') {
        headers.emplace("Range", GetParam().range);
    }
    const auto reply = client.Get("/file", headers);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, GetParam().status);
    // httplib gives an empty string for an absent header, so the same comparison covers both
    // cases.
    EXPECT_EQ(reply->get_header_value("Content-Range"), GetParam().contentRange);
    EXPECT_EQ(reply->body, content.substr(GetParam().first, GetParam().count));
}

// Ranges include both ends and are clipped to the file: 400-1000 of 1000 bytes becomes 400-999,
// which is 600 bytes. The suffix form -5 asks for the last five bytes, 995-999. A range that
// starts at 1000 lies past the last byte, 999, so the reply is 416 with the size alone and no
// body.
INSTANTIATE_TEST_SUITE_P(
    Ranges, TestServerRangeTest,
    testing::Values(RangeCase{"", 200, "", 0, 1000},
                    RangeCase{"bytes=400-1000", 206, "bytes 400-999/1000", 400, 600},
                    RangeCase{"bytes=0-9", 206, "bytes 0-9/1000", 0, 10},
                    RangeCase{"bytes=990-", 206, "bytes 990-999/1000", 990, 10},
                    RangeCase{"bytes=-5", 206, "bytes 995-999/1000", 995, 5},
                    RangeCase{"bytes=1000-2000", 416, "bytes */1000", 0, 0}));

TEST(TestServerTest, VirtualFileServesThePatternAtItsOffset) {
    test::TestServer server;
    const uint64_t size = 5ull << 30;
    server.ServeVirtualFile("/big", size);
    server.Start();
    httplib::Client client("127.0.0.1", server.Port());
    // Lies above 4 GiB on purpose: an offset cut to 32 bits would become 12345 and show up in
    // Content-Range.
    const uint64_t first = (4ull << 30) + 12345;
    const auto reply = client.Get(
        "/big", {{"Range", "bytes=" + std::to_string(first) + "-" + std::to_string(first + 99)}});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 206);
    EXPECT_EQ(reply->body, test::TestServer::PatternBytes(first, 100));
    EXPECT_EQ(reply->get_header_value("Content-Range"), "bytes " + std::to_string(first) + "-" +
                                                            std::to_string(first + 99) + "/" +
                                                            std::to_string(size));
    // Neighbouring offsets differ, so a shifted copy cannot match.
    EXPECT_NE(test::TestServer::PatternBytes(first, 100),
              test::TestServer::PatternBytes(first + 1, 100));
    EXPECT_EQ(test::TestServer::PatternBytes(first, 1)[0],
              static_cast<char>(test::TestServer::PatternByte(first)));
}

// The first request loses its connection after 30000 of 100000 bytes; with faultyReplies at 1, the
// second must get everything. Both are counted, the broken one too.
TEST(TestServerTest, CloseMidBodyHitsOnlyTheFaultyReplies) {
    test::TestServer server;
    const std::string content(100000, 'c');
    server.ServeBytes("/cut", content,
                      {.faultAfter = 30000, .closeAtFault = true, .faultyReplies = 1});
    server.Start();
    httplib::Client client("127.0.0.1", server.Port());
    EXPECT_FALSE(client.Get("/cut"));
    const auto second = client.Get("/cut");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->body, content);
    EXPECT_EQ(server.Requests("/cut").size(), 2u);
}

// HTTP lets a server ignore Range and answer 200 with everything. A client that took this body for
// the part from offset 4 would spoil its file, so the status has to tell the two apart.
TEST(TestServerTest, RangeCanBeAnsweredWithTheWholeBody) {
    test::TestServer server;
    server.ServeBytes("/whole", "0123456789", {.honourRange = false});
    server.Start();
    httplib::Client client("127.0.0.1", server.Port());
    const auto reply = client.Get("/whole", {{"Range", "bytes=4-"}});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, "0123456789");
    EXPECT_FALSE(reply->has_header("Content-Range"));
}

// With no announced length a cut body would look like a shorter file, so the content is compared
// in full and the server's own count must agree.
TEST(TestServerTest, BodyWithoutLengthEndsAtClose) {
    test::TestServer server;
    const std::string content = test::TestServer::PatternBytes(0, 300000);
    server.ServeBytes("/unsized", content, {.sendLength = false});
    server.Start();
    httplib::Client client("127.0.0.1", server.Port());
    const auto reply = client.Get("/unsized");
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->has_header("Content-Length"));
    EXPECT_EQ(reply->body, content);
    EXPECT_EQ(server.BodyBytesSent(), content.size());
}

// Stop has to wake a reply in the middle of its 60 s stall. The request blocks, so it gets its own
// thread, and Stop is called only once 10 body bytes are out, the point where the fault begins.
TEST(TestServerTest, StopCutsAStallShort) {
    test::TestServer server;
    server.ServeBytes("/stall", std::string(1000, 's'), {.faultAfter = 10, .stall = 60s});
    server.Start();
    std::thread client([&server] {
        httplib::Client http("127.0.0.1", server.Port());
        http.Get("/stall");
    });
    ASSERT_TRUE(test::WaitFor([&] { return server.BodyBytesSent() == 10; }, 5s));
    const auto start = std::chrono::steady_clock::now();
    server.Stop();
    client.join();
    // The limit covers Stop and the join together. It is far below the stall yet leaves room for a
    // slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

}  // namespace
