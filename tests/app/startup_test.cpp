#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/datetime.h>
#include <wx/filefn.h>
#include <wx/toplevel.h>

#include "app/services.h"
#include "box_recorder.h"
#include "support/sandbox.h"
#include "support/test_server.h"
#include "window/download_window.h"

namespace {

const char kLanguage[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<language default="en">
  <lang code="en">
    <msg id="E_INIT">Start-up failed.</msg>
    <msg id="E_RERUN">Already running.</msg>
    <msg id="E_DOWNLOAD">Get the new downloader.</msg>
    <msg id="E_UNEXPECTED">Unexpected.</msg>
  </lang>
</language>
)";

const char kLanguageWithoutInit[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<language default="en"><lang code="en"><msg id="E_RERUN">Already running.</msg></lang></language>
)";

std::string GameConfigText(const std::string& version) {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<game>
  <patch version=")" +
           version + R"(" url="" hash=""/>
  <files>
    <file group="g" id="1" url="http://127.0.0.1:9/game.zip.001" hash="AB"/>
    <file group="g" id="2" url="http://127.0.0.1:9/game.zip.002" hash="CD"/>
  </files>
  <actions><action type="uncompress" target="game.zip.001"/></actions>
  <window id="main" title="T"><ctrl id="download">Download</ctrl></window>
</game>
)";
}

const wxString kFixedFailure =
    "An unknown error occurred during initialization. \r\nPlease restart the downloader.";

// Sets an environment variable for the fixture's life.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::string& value) : name(name) {
        if (const char* old = std::getenv(name)) {
            previous = old;
        }
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (previous) {
            setenv(name, previous->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }

  private:
    const char* name;
    std::optional<std::string> previous;
};

// The data folder lives in the sandbox; every fixture has its own
// configuration location, so its guard and folder are its own too.
class StartupTest : public ::testing::Test {
  protected:
    ~StartupTest() override {
        // The toolkit owns windows; a test that opened one closes it here.
        for (wxWindow* window : wxTopLevelWindows) {
            window->Destroy();
        }
        // Idle processing deletes the destroyed windows.
        wxTheApp->ProcessIdle();
    }

    std::string WriteLanguage(const std::string& text = kLanguage) {
        return sandbox.WriteFile("language.xml", text);
    }
    std::string WriteConfig(const std::string& version = "1.0") {
        return sandbox.WriteFile("game.xml", GameConfigText(version));
    }
    static wxString DataFolderOf(const std::string& configLocation) {
        return DataFolderPath(InstanceKey(wxString::FromUTF8(configLocation)));
    }
    static wxString TodaysLog(const wxString& folder) {
        return folder + wxDateTime::Now().Format("%Y-%m-%d") + ".log";
    }
    static std::string Read(const wxString& path) {
        return test::Sandbox::ReadFile(std::string(path.utf8_str()));
    }

    bool Run(Services& services) { return services.InitializeServices(); }

    void ExpectOneBox(const wxString& message, const wxString& caption, long icon) {
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        const auto& box = boxes.Boxes()[0];
        EXPECT_EQ(box.message, message);
        EXPECT_EQ(box.caption, caption);
        EXPECT_EQ(box.style & wxICON_MASK, icon);
        EXPECT_TRUE(box.style & wxOK);
        EXPECT_EQ(boxes.OtherDialogs(), 0);
    }

    test::Sandbox sandbox;
    ScopedEnv stateHome{"XDG_STATE_HOME", sandbox.Join("state")};
    test::BoxRecorder boxes;
};

TEST_F(StartupTest, SucceedsWithLocalDocumentsAndMakesItsFolderAndLog) {
    const std::string config = WriteConfig();
    Services services(config, WriteLanguage());
    ASSERT_TRUE(Run(services));
    EXPECT_TRUE(boxes.Boxes().empty());

    const BaseInfo& info = *services.GetBaseInfo();
    EXPECT_EQ(info.instanceKey, InstanceKey(config));
    EXPECT_EQ(info.configUrl, config);
    EXPECT_EQ(info.dataFolder, wxString::FromUTF8(sandbox.Join("state/QORVAN/startup_test/")) +
                                   info.instanceKey + "/");
    EXPECT_TRUE(wxDirExists(info.dataFolder));
    EXPECT_TRUE(wxFileExists(TodaysLog(info.dataFolder)));
    EXPECT_EQ(services.GetResumeFilePath(), info.dataFolder + "resumer.xml");

    // No resume record: a fresh one of the configured files.
    const ResumerInfo& resume = *services.GetResumerInfo();
    EXPECT_FALSE(resume.loaded);
    ASSERT_EQ(resume.GetEntries().size(), 2u);
    EXPECT_EQ(resume.GetEntries()[1].url, "http://127.0.0.1:9/game.zip.002");
    EXPECT_NE(Read(TodaysLog(info.dataFolder)).find("[D] Check resume : file not found"),
              std::string::npos);
    EXPECT_EQ(services.GetMultiLang()->GetText("E_RERUN"), "Already running.");
}

TEST_F(StartupTest, ReachesTheShownWindow) {
    Services services(WriteConfig(), WriteLanguage());
    ASSERT_TRUE(Run(services));
    ASSERT_TRUE(services.OpenWindow({"--keep"}));
    EXPECT_TRUE(boxes.Boxes().empty());
    ASSERT_NE(services.GetDownloadWindow(), nullptr);
    bool shown = false;
    for (wxWindow* window : wxTopLevelWindows) {
        shown = shown || window->IsShown();
    }
    EXPECT_TRUE(shown);
}

TEST_F(StartupTest, TakesARecordedDownloadFromTheDataFolder) {
    const std::string config = WriteConfig();
    const wxString folder = DataFolderOf(config);
    const std::string downloads = sandbox.Join("downloads");
    sandbox.WriteFile("downloads/game.zip.001", "12345");
    sandbox.WriteFile(
        std::string(folder.utf8_str()).substr(sandbox.Path().size() + 1) + "resumer.xml",
        R"(<?xml version="1.0" encoding="UTF-8"?>
<resume>
 <download_dir>)" +
            downloads + R"(</download_dir>
 <resume_file group="g" url="http://127.0.0.1:9/game.zip.001" hash="AB" id="1" file_size="9" downloaded_size="5"/>
 <resume_file group="g" url="http://127.0.0.1:9/game.zip.002" hash="CD" id="2" file_size="9" downloaded_size="0"/>
</resume>
)");
    Services services(config, WriteLanguage());
    ASSERT_TRUE(Run(services));
    const ResumerInfo& resume = *services.GetResumerInfo();
    EXPECT_TRUE(resume.loaded);
    EXPECT_EQ(resume.GetDownloadDir(), downloads);
    ASSERT_EQ(resume.GetEntries().size(), 2u);
    EXPECT_EQ(resume.GetEntries()[0].downloaded_size, 5u);
}

TEST_F(StartupTest, SecondCopyForTheSameConfigurationIsRefused) {
    const std::string config = WriteConfig();
    const std::string language = WriteLanguage();
    auto first = std::make_unique<Services>(config, language);
    ASSERT_TRUE(Run(*first));
    {
        Services second(config, language);
        EXPECT_FALSE(Run(second));
        ExpectOneBox("Already running.", "Error", wxICON_INFORMATION);
    }
    // The refusal writes nothing into the running copy's log.
    EXPECT_EQ(Read(TodaysLog(first->GetBaseInfo()->dataFolder)).find("Already running"),
              std::string::npos);
    first.reset();
    Services third(config, language);
    EXPECT_TRUE(Run(third)) << "the guard ends with its holder";
}

TEST_F(StartupTest, CopiesForDifferentConfigurationsRunSideBySide) {
    const std::string language = WriteLanguage();
    const std::string one = sandbox.WriteFile("one/game.xml", GameConfigText("1.0"));
    const std::string two = sandbox.WriteFile("two/game.xml", GameConfigText("1.0"));
    Services first(one, language);
    Services second(two, language);
    ASSERT_TRUE(Run(first));
    ASSERT_TRUE(Run(second));
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_NE(first.GetBaseInfo()->dataFolder, second.GetBaseInfo()->dataFolder);
}

struct BadLanguageCase {
    const char* label;
    const char* content;  // nullptr: no file at all
};

class BadLanguageDocument : public StartupTest,
                            public ::testing::WithParamInterface<BadLanguageCase> {};

TEST_P(BadLanguageDocument, ShowsTheFixedTextAndLogsNothing) {
    const std::string config = WriteConfig();
    const std::string language = GetParam().content == nullptr
                                     ? sandbox.Join("missing/language.xml")
                                     : sandbox.WriteFile("language.xml", GetParam().content);
    Services services(config, language);
    EXPECT_FALSE(Run(services));
    ExpectOneBox(kFixedFailure, "Error", wxICON_ERROR);
    EXPECT_FALSE(wxDirExists(DataFolderOf(config))) << "stopped before the data folder";
}

INSTANTIATE_TEST_SUITE_P(
    Documents, BadLanguageDocument,
    ::testing::Values(
        BadLanguageCase{"Missing", nullptr}, BadLanguageCase{"Empty", ""},
        BadLanguageCase{"NotWellFormed", "<language><lang code=\"en\">"},
        BadLanguageCase{"NotXml", "\x89PNG\r\n\x1a\n binary"},
        BadLanguageCase{
            "EntityExpansion",
            "<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY a \"aaaaaaaaaa\">"
            "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]><language>&b;</language>"}),
    [](const auto& info) { return std::string(info.param.label); });

struct BadConfigCase {
    const char* label;
    const char* content;  // nullptr: no file at all
    const char* detail;
};

class BadGameConfig : public StartupTest, public ::testing::WithParamInterface<BadConfigCase> {};

TEST_P(BadGameConfig, ShowsInitErrorAndLogsTheStep) {
    const std::string config = GetParam().content == nullptr
                                   ? sandbox.Join("missing/game.xml")
                                   : sandbox.WriteFile("game.xml", GetParam().content);
    Services services(config, WriteLanguage());
    EXPECT_FALSE(Run(services));
    ExpectOneBox("Start-up failed.", "Error", wxICON_ERROR);
    const std::string log = Read(TodaysLog(DataFolderOf(config)));
    EXPECT_NE(
        log.find("[E] Start-up failed.\n detail(3) : " + std::string(GetParam().detail) + "\n"),
        std::string::npos)
        << log;
}

INSTANTIATE_TEST_SUITE_P(
    Documents, BadGameConfig,
    ::testing::Values(
        BadConfigCase{"Missing", nullptr, "Fail to get game configuration information."},
        BadConfigCase{"Empty", "", "Fail to get game configuration information."},
        BadConfigCase{"NotWellFormed", "<game><files>",
                      "Fail to load game configuration information."},
        BadConfigCase{"DocumentType",
                      "<?xml version=\"1.0\"?><!DOCTYPE game SYSTEM \"http://127.0.0.1:9/x\">"
                      "<game/>",
                      "Fail to load game configuration information."}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(StartupTest, MissingInitTextShowsItsKey) {
    const std::string config = sandbox.Join("missing/game.xml");
    Services services(config, WriteLanguage(kLanguageWithoutInit));
    EXPECT_FALSE(Run(services));
    ExpectOneBox("${E_INIT}", "Error", wxICON_ERROR);
    EXPECT_NE(Read(TodaysLog(DataFolderOf(config))).find("[E] ${E_INIT}\n detail(3) : "),
              std::string::npos);
}

TEST_F(StartupTest, DataFolderThatCannotBeMadeDoesNotStopStartUp) {
    // The state home is a plain file, so nothing can be created below it.
    ScopedEnv blocked("XDG_STATE_HOME", sandbox.WriteFile("blocked", "x"));
    const std::string config = WriteConfig();
    Services services(config, WriteLanguage());
    EXPECT_TRUE(Run(services));
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_FALSE(wxDirExists(services.GetBaseInfo()->dataFolder));
    EXPECT_FALSE(services.GetResumerInfo()->loaded);
}

struct VersionCase {
    const char* version;
    bool continues;
};

class VersionCheck : public StartupTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionCheck, StopsOnlyAboveOne) {
    const std::string config = WriteConfig(GetParam().version);
    Services services(config, WriteLanguage());
    EXPECT_EQ(Run(services), GetParam().continues);
    const std::string log = Read(TodaysLog(DataFolderOf(config)));
    if (GetParam().continues) {
        EXPECT_TRUE(boxes.Boxes().empty());
        EXPECT_EQ(log.find("[E]"), std::string::npos) << log;
    } else {
        ExpectOneBox("Get the new downloader.", "Notice", wxICON_INFORMATION);
        EXPECT_NE(log.find("[E] Get the new downloader.\n"), std::string::npos) << log;
        EXPECT_EQ(log.find("Check resume"), std::string::npos) << "stopped before step 5";
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, VersionCheck,
                         ::testing::Values(VersionCase{"1.0", true}, VersionCase{"1.00", true},
                                           VersionCase{"0.9", true}, VersionCase{"beta", true},
                                           VersionCase{"", true}, VersionCase{"1.0.1", true},
                                           VersionCase{"1.1", false}, VersionCase{"2", false},
                                           VersionCase{"1e3", false}));

// Documents served over HTTP, as the shipped program fetches them.
class HttpStartupTest : public StartupTest {
  protected:
    HttpStartupTest() {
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

TEST_F(HttpStartupTest, GarbageServedAsLanguageIsStepZero) {
    Services services(server.Url("/game.xml"), server.Url("/garbage.xml"));
    EXPECT_FALSE(Run(services));
    ExpectOneBox(kFixedFailure, "Error", wxICON_ERROR);
}

}  // namespace
