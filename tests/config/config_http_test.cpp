// The documents fetched over HTTP from a server in this process.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>

#include <wx/image.h>
#include <wx/mstream.h>

#include "config/game_config_loader.h"
#include "config/multi_lang.h"
#include "download/curler.h"
#include "support/sandbox.h"
#include "support/test_server.h"

namespace {

// Fonts and colours are not what these tests are about.
const char* const kPlainLanguage =
    "<language><lang code=\"en\"><msg id=\"S_TITLE\">Title</msg></lang></language>";

// Builds a PNG of one flat colour in memory, so no image file is needed. The red value of 200 is
// what a later test reads back from the decoded picture. SaveFile works only when wxWidgets has a
// PNG handler registered.
std::string PngBytes(int width, int height) {
    wxImage image(width, height);
    image.SetRGB(wxRect(0, 0, width, height), 200, 10, 10);
    wxMemoryOutputStream stream;
    EXPECT_TRUE(image.SaveFile(stream, wxBITMAP_TYPE_PNG));
    // The string gets its full size first, because CopyTo writes into storage that must already
    // exist.
    std::string bytes(stream.GetSize(), '\0');
    stream.CopyTo(bytes.data(), bytes.size());
    return bytes;
}

// GoogleTest makes a new fixture for each test, so request counts and the flaky counter start from
// zero and one test's traffic can't disturb another's.
class HttpDocuments : public testing::Test {
  protected:
    void SetUp() override {
        // Fails twice, then answers: the third attempt must succeed.
        server.Http().Get(
            "/flaky/(.*)", [this](const httplib::Request& request, httplib::Response& response) {
                // fetch_add returns the value before the increment: the first two requests see 0
                // and 1 and get status 500, the third sees 2 and goes on to the body. The counter
                // is shared by all paths under /flaky/, so a test asking for two of them would
                // split the two failures between them.
                if (flakyFailures.fetch_add(1) < 2) {
                    response.status = 500;
                    return;
                }
                // The captured group is the path after /flaky/. A test must store a body under
                // that name before its first request, since at() throws for an unknown key.
                response.set_content(flakyBodies.at(request.matches[1]), "application/xml");
            });
        server.ServeStatus("/down", 503);
        server.ServeStatus("/empty", 200);
        server.ServeBytes("/pic.png", PngBytes(3, 2));
        server.ServeBytes("/broken.png", "\x89PNG not really an image");
        // Each value differs from the default (true, 1, 20 and an empty text), so a reply that was
        // not taken over shows up in the checks.
        server.ServeBytes("/interval", R"({"Result":false,"ResultCode":7,"Description":"slow",)"
                                       R"("Milisecond":1500})");
        server.ServeBytes("/interval-caps", R"({"Milisecond":250})");
        server.ServeBytes("/not-json", "Milisecond=1500");
        test::BodyOptions untold;
        untold.sendLength = false;
        // A body of 2^40 bytes sent without its length: the client can't refuse it by a header and
        // has to stop by its own count.
        server.ServeVirtualFile("/endless.xml", uint64_t{1} << 40, untold);
        test::BodyOptions silent;
        silent.faultAfter = 0;
        // The stall is three times the 20 s that the image test allows, so a loader that waited it
        // out would fail there.
        silent.stall = std::chrono::seconds(60);
        server.ServeBytes("/silent-a.png", PngBytes(3, 2), silent);
        server.ServeBytes("/silent-b.png", PngBytes(3, 2), silent);
        server.Start();
        // The language comes from a file in the sandbox, which keeps it out of the server's
        // request log.
        MultiLangLoader::Load(sandbox.WriteFile("language.xml", kPlainLanguage), language, "en_US");
    }

    // Takes a plain file path as well as a URL. Load comes first because the interval's address is
    // among the seeds it reads; an error from either call goes through to the test.
    GameConfig LoadUrl(const std::string& url) {
        GameConfig config;
        GameConfigLoader loader(url, config);
        loader.Load(language);
        loader.LoadThrowSettings();
        return config;
    }

    test::Sandbox sandbox;
    test::TestServer server;
    // Counts requests rather than failures: it stands at 3 after a fetch that succeeded on its
    // third attempt.
    std::atomic<int> flakyFailures{0};
    std::map<std::string, std::string> flakyBodies;
    MultiLang language;
};

TEST_F(HttpDocuments, LanguageDocumentArrivesOnTheThirdAttempt) {
    flakyBodies["language.xml"] = kPlainLanguage;
    MultiLang loaded;
    MultiLangLoader::Load(server.Url("/flaky/language.xml"), loaded, "en_US");
    EXPECT_EQ(loaded.GetText("S_TITLE"), "Title");
    const auto requests = server.Requests("/flaky/language.xml");
    ASSERT_EQ(requests.size(), 3u);
    // Index 2 is the third request, the one that was answered with the document.
    EXPECT_EQ(requests[2].Header("User-Agent"), "Tidewell");
}

TEST_F(HttpDocuments, LanguageDocumentFailingThreeTimesRaisesTheFetchError) {
    MultiLang loaded;
    try {
        MultiLangLoader::Load(server.Url("/down"), loaded, "en_US");
        // FAIL() records the failure and returns from the test, so it is not caught by the handler
        // below.
        FAIL() << "no error raised";
    } catch (const std::runtime_error& error) {
        // The transfer's own message, not one of the document's.
        EXPECT_STRNE(error.what(), "Fail to get user interface information");
        EXPECT_STRNE(error.what(), "Fail to load user interface information");
    }
    EXPECT_EQ(server.Requests("/down").size(), 3u);
}

// An empty reply with status 200 is a finished transfer. It is therefore asked for once and not
// three times like a failing status, and the error is the document's own.
TEST_F(HttpDocuments, EmptyLanguageDocumentFailsToGet) {
    MultiLang loaded;
    try {
        MultiLangLoader::Load(server.Url("/empty"), loaded, "en_US");
        FAIL() << "no error raised";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Fail to get user interface information");
    }
    EXPECT_EQ(server.Requests("/empty").size(), 1u);
}

TEST_F(HttpDocuments, GameConfigurationArrivesOnTheThirdAttemptWithItsImagesAndInterval) {
    // The two interval seeds differ in the case of their type and in their address, which shows
    // which one was read. The blanks around the first img must be trimmed for the picture to load.
    flakyBodies["game.xml"] =
        "<game><seeds><seed type=\"GetThrowInterval\" url=\"" + server.Url("/interval") +
        "\"/><seed type=\"getthrowinterval\" url=\"" + server.Url("/interval-caps") +
        "\"/></seeds><window>"
        "<ctrl id=\"pic\" img=\" " +
        server.Url("/pic.png") +
        " \"/>"
        "<ctrl id=\"broken\" img=\"" +
        server.Url("/broken.png") +
        "\"/>"
        "<ctrl id=\"gone\" img=\"" +
        server.Url("/down") +
        "\"/>"
        "<ctrl id=\"empty\" img=\"" +
        server.Url("/empty") +
        "\"/>"
        "</window></game>";
    GameConfig config = LoadUrl(server.Url("/flaky/game.xml"));
    EXPECT_EQ(server.Requests("/flaky/game.xml").size(), 3u);

    const Window& window = config.GetWindow();
    ASSERT_TRUE(window.FindCtrl("pic")->image.IsOk());
    EXPECT_EQ(window.FindCtrl("pic")->image.GetWidth(), 3);
    EXPECT_EQ(window.FindCtrl("pic")->image.GetRed(1, 1), 200);
    // A reply that is no image, a failing status and an empty body each leave the control without
    // a picture, and the document still loads.
    EXPECT_FALSE(window.FindCtrl("broken")->image.IsOk());
    EXPECT_FALSE(window.FindCtrl("gone")->image.IsOk());
    EXPECT_FALSE(window.FindCtrl("empty")->image.IsOk());
    EXPECT_EQ(server.Requests("/down").size(), 3u);  // each image gets three attempts

    // Only the first interval seed is read.
    const ThrowSettings& settings = config.GetThrowSettings();
    EXPECT_FALSE(settings.Result);
    EXPECT_EQ(settings.ResultCode, 7);
    EXPECT_EQ(settings.Milisecond, 1500);
    EXPECT_EQ(settings.Description, "slow");
    EXPECT_TRUE(server.Requests("/interval-caps").empty());
}

// Here a failing status and an empty body raise the same message, unlike for the language
// document.
TEST_F(HttpDocuments, GameConfigurationFailingThreeTimesFailsToGet) {
    for (const char* path : {"/down", "/empty"}) {
        SCOPED_TRACE(path);
        GameConfig config;
        try {
            GameConfigLoader(server.Url(path), config).Load(language);
            FAIL() << "no error raised";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Fail to get game configuration information.");
        }
    }
    EXPECT_EQ(server.Requests("/down").size(), 3u);
}

TEST_F(HttpDocuments, AGameConfigurationWithoutEndFailsToGet) {
    GameConfig config;
    try {
        GameConfigLoader(server.Url("/endless.xml"), config).Load(language);
        FAIL() << "no error raised";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Fail to get game configuration information.");
    }
    // Each attempt ended near the longest document.
    EXPECT_LT(server.BodyBytesSent(), 3 * 2 * CURLer::kLongestDocument);
}

TEST_F(HttpDocuments, ControlImagesArriveTogetherOrNotAtAll) {
    using namespace std::chrono_literals;
    std::string controls;
    for (const char* path : {"/pic.png", "/silent-a.png", "/silent-b.png", "/endless.xml"}) {
        // path + 1 skips the leading slash, so the control for "/pic.png" has the id "pic.png".
        controls += "<ctrl id=\"" + std::string(path + 1) + "\" img=\"" + server.Url(path) + "\"/>";
    }
    const auto start = std::chrono::steady_clock::now();
    GameConfig config =
        LoadUrl(sandbox.WriteFile("game.xml", "<game><window>" + controls + "</window></game>"));
    // Their own short limit for all of them, not 90 s for each silent host.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    const Window& window = config.GetWindow();
    EXPECT_TRUE(window.FindCtrl("pic.png")->image.IsOk());
    for (const char* id : {"silent-a.png", "silent-b.png", "endless.xml"}) {
        EXPECT_FALSE(window.FindCtrl(id)->image.IsOk()) << id;
    }
    // Asked at once: both silent hosts were waited for together.
    EXPECT_EQ(server.Requests("/silent-a.png").size(), 1u);
    // A single request each: a silent host is not asked again within the shared limit, whereas
    // /down is asked three times in the test above.
    EXPECT_EQ(server.Requests("/silent-b.png").size(), 1u);
}

TEST_F(HttpDocuments, UnusableIntervalRepliesKeepTheDefaults) {
    for (const char* path : {"/not-json", "/down", "/empty"}) {
        SCOPED_TRACE(path);
        // The document itself is a local file, so the interval reply is the one thing fetched over
        // HTTP.
        const std::string document = "<game><seeds><seed type=\"getthrowinterval\" url=\"" +
                                     server.Url(path) + "\"/></seeds></game>";
        GameConfig config = LoadUrl(sandbox.WriteFile("game.xml", document));
        const ThrowSettings& settings = config.GetThrowSettings();
        // These are the values a GameConfig has before anything is loaded; a reply that can't be
        // used must not change even one of them.
        EXPECT_TRUE(settings.Result);
        EXPECT_EQ(settings.ResultCode, 1);
        EXPECT_EQ(settings.Milisecond, 20);
        EXPECT_EQ(settings.Description, "");
    }
}

}  // namespace
