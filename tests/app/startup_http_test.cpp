#include <chrono>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "startup_fixture.h"
#include "support/test_server.h"

// Under ThreadSanitizer: the toolkit's font set-up starts fontconfig on a pango
// thread whose locking, inside uninstrumented libraries, TSan cannot see.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libfontconfig.so\n";
}

namespace {

using test::GameConfigText;
using test::kFixedFailure;
using test::kLanguage;
using test::StartupTest;

// Documents served over HTTP, as the shipped program fetches them.
class HttpStartupTest : public StartupTest {
  protected:
    HttpStartupTest() {
        // Before the catch-all below. Headers, then silence: a server that
        // never finishes its document.
        test::BodyOptions silent;
        silent.faultAfter = 0;
        silent.stall = std::chrono::seconds(60);
        server.ServeBytes("/silent.xml", kLanguage, silent);
        server.Http().Get("/.*", [this](const httplib::Request& req, httplib::Response& res) {
            const auto found = documents.find(req.path);
            if (found == documents.end()) {
                res.status = 404;
                return;
            }
            res.set_content(found->second, "text/xml");
        });
        server.Start();
    }

    // Written before a test starts the sequence; only read by the server after.
    std::map<std::string, std::string> documents{{"/language.xml", kLanguage},
                                                 {"/game.xml", GameConfigText("1.0")},
                                                 {"/garbage.xml", "\xff\xfe<"}};
    test::TestServer server;
};

TEST_F(HttpStartupTest, LoadsBothDocumentsFromTheServer) {
    Services services(server.Url("/game.xml"), server.Url("/language.xml"));
    ASSERT_TRUE(Run(services));
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(services.GetGameConfig()->GetFiles().size(), 2u);
}

TEST_F(HttpStartupTest, MissingServedConfigurationIsStepThree) {
    const std::string config = server.Url("/absent.xml");
    Services services(config, server.Url("/language.xml"));
    EXPECT_FALSE(Run(services));
    ExpectOneBox("Start-up failed.", "Error", wxICON_ERROR);
    EXPECT_NE(Read(TodaysLog(DataFolderOf(config))).find(" detail(3) : "), std::string::npos);
}

// Each document of the start-up shares its one deadline; the step still
// waiting when it passes fails with its own box. The parameter: whether the
// language document (else the configuration) never ends.
class StartupDeadline : public HttpStartupTest, public testing::WithParamInterface<bool> {};

TEST_P(StartupDeadline, ADocumentStillArrivingFailsItsStep) {
    using namespace std::chrono_literals;
    const bool languageSilent = GetParam();
    const std::string config = server.Url(languageSilent ? "/game.xml" : "/silent.xml");
    Services services(config, server.Url(languageSilent ? "/silent.xml" : "/language.xml"), 2s);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Run(services));
    // Not three attempts of 30 s of silence each.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    EXPECT_EQ(server.Requests("/silent.xml").size(), 1u);  // given up, not asked again
    if (languageSilent) {
        ExpectOneBox(kFixedFailure, "Error", wxICON_ERROR);
        return;
    }
    ExpectOneBox("Start-up failed.", "Error", wxICON_ERROR);
    EXPECT_NE(Read(TodaysLog(DataFolderOf(config)))
                  .find(" detail(3) : Fail to get game configuration information. "
                        "(start-up took over 2 s)"),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Documents, StartupDeadline, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Language" : "Configuration");
                         });

TEST_F(HttpStartupTest, GarbageServedAsLanguageIsStepZero) {
    Services services(server.Url("/game.xml"), server.Url("/garbage.xml"));
    EXPECT_FALSE(Run(services));
    ExpectOneBox(kFixedFailure, "Error", wxICON_ERROR);
}

}  // namespace
