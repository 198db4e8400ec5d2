/*
 * Checks ProbeConnectivity with a served document, a 404 page and local files, judging both its
 * answer and how often it asked the server. Each table row brings a function that builds its
 * location, which the test calls once the server and the sandbox exist. A missing web document
 * must be asked for three times before the answer is false, while local paths must cause no
 * request at all.
 */
#include <atomic>
#include <string>

#include <gtest/gtest.h>

#include "download/connectivity_probe.h"
#include "support/sandbox.h"
#include "support/test_server.h"

namespace {

struct ProbeCase {
    const char* name;
    // A plain function pointer, so a row's lambda cannot capture; it gets the server and the
    // sandbox as arguments because they are made anew for each row.
    std::string (*location)(test::TestServer& server, test::Sandbox& box);
    bool reachable;
    int fetches;  // requests the server sees
};

class ProbeTest : public testing::TestWithParam<ProbeCase> {};

TEST_P(ProbeTest, TellsAReachableDocumentFromAMissingOne) {
    const ProbeCase row = GetParam();
    test::TestServer server;
    std::atomic<int> hits{0};
    server.Http().Get("/game.xml", [&](const httplib::Request&, httplib::Response& res) {
        ++hits;
        res.set_content("<game/>", "text/xml");
    });
    server.Http().Get("/gone.xml", [&](const httplib::Request&, httplib::Response& res) {
        ++hits;
        res.status = 404;
    });
    server.Start();
    test::Sandbox box;
    EXPECT_EQ(ProbeConnectivity(wxString::FromUTF8(row.location(server, box))), row.reachable);
    EXPECT_EQ(hits, row.fetches);
}

INSTANTIATE_TEST_SUITE_P(
    Locations, ProbeTest,
    testing::Values(
        ProbeCase{"Served", [](test::TestServer& s, test::Sandbox&) { return s.Url("/game.xml"); },
                  true, 1},
        ProbeCase{"NotFoundThreeTimes",
                  [](test::TestServer& s, test::Sandbox&) { return s.Url("/gone.xml"); }, false, 3},
        ProbeCase{
            "LocalDocument",
            [](test::TestServer&, test::Sandbox& b) { return b.WriteFile("game.xml", "<game/>"); },
            true, 0},
        ProbeCase{"EmptyLocalDocument",
                  [](test::TestServer&, test::Sandbox& b) { return b.WriteFile("game.xml", ""); },
                  false, 0},
        ProbeCase{"MissingLocalDocument",
                  [](test::TestServer&, test::Sandbox& b) { return b.Join("none.xml"); }, false,
                  0}),
    [](const testing::TestParamInfo<ProbeCase>& info) { return std::string(info.param.name); });

}  // namespace
