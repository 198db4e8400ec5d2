/*
 * Runs the start-up sequence on documents written into a sandbox and judges it from outside: the
 * result of Run, the recorded message boxes, and the log and folder left on disk. Each test writes
 * its documents, builds Services from their locations and then calls Run. The data folder follows
 * from the configuration location, so a test can find it before a run or after a failed one.
 * Failing documents and version numbers are tables of cases, each run as a test of its own on a
 * fresh fixture.
 */
#include <gtest/gtest.h>
#include <wx/filefn.h>
#include <wx/log.h>
#include <wx/toplevel.h>

#include "startup_fixture.h"
#include "window/download_window.h"

namespace {

using test::GameConfigText;
using test::kFixedFailure;
using test::kLanguageWithoutInit;
using test::ScopedEnv;
using test::StartupTest;

// The baseline for the failure tests below: no box, a folder and log on disk, and a resume record
// built from the configuration.
TEST_F(StartupTest, SucceedsWithLocalDocumentsAndMakesItsFolderAndLog) {
    const std::string config = WriteConfig();
    Services services(config, WriteLanguage());
    ASSERT_TRUE(Run(services));
    EXPECT_TRUE(boxes.Boxes().empty());

    const BaseInfo& info = *services.GetBaseInfo();
    EXPECT_EQ(info.instanceKey, InstanceKey(config));
    EXPECT_EQ(info.configUrl, config);
    // The fixture points XDG_STATE_HOME at the sandbox's state folder, so the expected path starts
    // there and ends in the instance key. The closing slash matters: file names such as
    // resumer.xml are appended to dataFolder with no separator.
    EXPECT_EQ(info.dataFolder, wxString::FromUTF8(sandbox.Join("state/QORVAN/startup_test/")) +
                                   info.instanceKey + "/");
    EXPECT_TRUE(wxDirExists(info.dataFolder));
    EXPECT_TRUE(wxFileExists(TodaysLog(info.dataFolder)));
    EXPECT_EQ(services.GetResumeFilePath(), info.dataFolder + "resumer.xml");

    // No resume record: a fresh one of the configured files.
    const ResumerInfo& resume = *services.GetResumerInfo();
    EXPECT_FALSE(resume.loaded);
    // An assertion that ends the test, because the next line indexes the second entry.
    ASSERT_EQ(resume.GetEntries().size(), 2u);
    EXPECT_EQ(resume.GetEntries()[1].url, "http://127.0.0.1:9/game.zip.002");
    EXPECT_NE(Read(TodaysLog(info.dataFolder)).find("[D] Check resume : file not found"),
              std::string::npos);
    EXPECT_EQ(services.GetMultiLang()->GetText("E_RERUN"), "Already running.");
}

TEST_F(StartupTest, ReachesTheShownWindow) {
    Services services(WriteConfig(), WriteLanguage());
    ASSERT_TRUE(Run(services));
    // Run has to succeed first; the window is opened as a separate step after it.
    ASSERT_TRUE(services.OpenWindow({"--keep"}, ReportKeys{}));
    EXPECT_TRUE(boxes.Boxes().empty());
    ASSERT_NE(services.GetDownloadWindow(), nullptr);
    bool shown = false;
    // Any shown top-level window counts, so the check does not depend on how the download window
    // is built. The fixture's destructor destroys the windows that are left.
    for (wxWindow* window : wxTopLevelWindows) {
        shown = shown || window->IsShown();
    }
    EXPECT_TRUE(shown);
}

TEST_F(StartupTest, TakesARecordedDownloadFromTheDataFolder) {
    const std::string config = WriteConfig();
    // Worked out from the location alone, which lets the test plant a resume record before
    // start-up has made the folder.
    const wxString folder = DataFolderOf(config);
    const std::string downloads = sandbox.Join("downloads");
    // Five bytes on disk, matching the downloaded_size of 5 in the record for this file.
    sandbox.WriteFile("downloads/game.zip.001", "12345");
    // The sandbox takes a path relative to its root, so the root and the slash after it are cut
    // from the absolute folder. With a root of /tmp/s, six characters, substr(7) turns
    // /tmp/s/state/x/ into state/x/.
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
    // The second entry records 0 bytes, so a 5 here also shows that the entries kept their order.
    EXPECT_EQ(resume.GetEntries()[0].downloaded_size, 5u);
}

TEST_F(StartupTest, SecondCopyForTheSameConfigurationIsRefused) {
    const std::string config = WriteConfig();
    const std::string language = WriteLanguage();
    // Held by pointer so that the test can end this copy, and with it the guard, before its own
    // scope ends.
    auto first = std::make_unique<Services>(config, language);
    ASSERT_TRUE(Run(*first));
    {
        // The inner scope destroys the refused copy while the first still runs, so the later start
        // depends on the first copy's end alone.
        Services second(config, language);
        EXPECT_FALSE(Run(second));
        // A refusal carries the information icon although its caption is Error; the failure boxes
        // elsewhere use the error icon.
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
    // Same file name and same content in two folders: what tells the copies apart is the location,
    // not what the document says.
    const std::string one = sandbox.WriteFile("one/game.xml", GameConfigText("1.0"));
    const std::string two = sandbox.WriteFile("two/game.xml", GameConfigText("1.0"));
    Services first(one, language);
    Services second(two, language);
    ASSERT_TRUE(Run(first));
    ASSERT_TRUE(Run(second));
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_NE(first.GetBaseInfo()->dataFolder, second.GetBaseInfo()->dataFolder);
}

// One unusable language document. The label becomes part of the test's name, so it must be unique
// and made of letters, digits or underscores.
struct BadLanguageCase {
    const char* label;
    const char* content;  // nullptr: no file at all
};

class BadLanguageDocument : public StartupTest,
                            public ::testing::WithParamInterface<BadLanguageCase> {};

// Without a language document there is no E_INIT text to look up, so the box shows the built-in
// sentence instead.
TEST_P(BadLanguageDocument, ShowsTheFixedTextAndLogsNothing) {
    const std::string config = WriteConfig();
    // A null pointer and an empty string are different cases: the first leaves the path without a
    // file, the second writes a file of no bytes.
    const std::string language = GetParam().content == nullptr
                                     ? sandbox.Join("missing/language.xml")
                                     : sandbox.WriteFile("language.xml", GetParam().content);
    Services services(config, language);
    EXPECT_FALSE(Run(services));
    ExpectOneBox(kFixedFailure, "Error", wxICON_ERROR);
    EXPECT_FALSE(wxDirExists(DataFolderOf(config))) << "stopped before the data folder";
}

// In the last case b stands for ten times a, which is ten characters, so the text would grow to
// just 100. It is refused even at that small size.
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

// As the language cases, plus the reason expected in the log after the step number.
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
    // The language document is good here, so the box shows its E_INIT text. The reason goes to the
    // log and not to the user.
    ExpectOneBox("Start-up failed.", "Error", wxICON_ERROR);
    const std::string log = Read(TodaysLog(DataFolderOf(config)));
    // The search string includes the line breaks, so the reason must fill the rest of its line and
    // directly follow the error line.
    EXPECT_NE(
        log.find("[E] Start-up failed.\n detail(3) : " + std::string(GetParam().detail) + "\n"),
        std::string::npos)
        << log;
}

// A document that is missing or empty fails to get; one that has content but cannot be used fails
// to load. The document type case is refused although its markup is complete.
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
    // This language document has a text for E_RERUN but none for E_INIT, so the lookup falls back
    // to the key inside ${}. The box and the log both show that form.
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
    // The base information still names the intended folder, though it does not exist.
    EXPECT_FALSE(wxDirExists(services.GetBaseInfo()->dataFolder));
    EXPECT_FALSE(services.GetResumerInfo()->loaded);
}

TEST_F(StartupTest, WithoutALogFileAFailureStillShowsOneBox) {
    // As in the shipped program, where the toolkit's default target is its GUI
    // one, which would show every line as a box of its own.
    delete wxLog::SetActiveTarget(new wxLogGui());
    // Replaces the fixture's value for this test. It is destroyed before the fixture, so the
    // sandbox value returns first and the original environment after it.
    ScopedEnv blocked("XDG_STATE_HOME", sandbox.WriteFile("blocked", "x"));
    Services services(sandbox.Join("missing/game.xml"), WriteLanguage());
    EXPECT_FALSE(Run(services));
    // The GUI log target collects lines and shows them in idle time. Without this call a stray log
    // box would appear too late to be counted.
    wxTheApp->ProcessIdle();
    ExpectOneBox("Start-up failed.", "Error", wxICON_ERROR);
}

// A patch version and whether start-up goes on with it.
struct VersionCase {
    const char* version;
    bool continues;
};

class VersionCheck : public StartupTest, public ::testing::WithParamInterface<VersionCase> {};

// Above 1 the user is told to get another downloader and Run returns false.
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
        // The version is compared before the resume record is looked at, so a stop leaves no
        // resume line in the log.
        EXPECT_EQ(log.find("Check resume"), std::string::npos) << "stopped before step 5";
    }
}

// 1.00 equals 1.0 and goes on, while 1e3 counts as 1000 and stops. Texts that are no plain number,
// such as beta, the empty one and 1.0.1, do not stop start-up.
INSTANTIATE_TEST_SUITE_P(Versions, VersionCheck,
                         ::testing::Values(VersionCase{"1.0", true}, VersionCase{"1.00", true},
                                           VersionCase{"0.9", true}, VersionCase{"beta", true},
                                           VersionCase{"", true}, VersionCase{"1.0.1", true},
                                           VersionCase{"1.1", false}, VersionCase{"2", false},
                                           VersionCase{"1e3", false}));

}  // namespace
