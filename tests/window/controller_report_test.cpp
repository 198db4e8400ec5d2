// A real download in the real window, reported to the local report service:
// every file's reports, as the service decrypted and checked them.
#include "window/controller_fixture.h"

#include <algorithm>
#include <cstdlib>

#include "config/game_config_loader.h"
#include "controls/image_button.h"
#include "report/test_keys.h"
#include "tools/report_service/report_service.h"

namespace {

using enum DownloadState;

using namespace std::chrono_literals;

// The reports of one start of a file, all under the key issued for that start.
struct Session {
    std::string url;
    std::string key;
    std::vector<ReportRecord> reports;

    std::string Endpoints() const {
        std::string names;
        for (const ReportRecord& record : reports) {
            names += (names.empty() ? "" : " ") + record.endpoint;
        }
        return names;
    }
    int64_t Downloaded() const {
        int64_t sum = 0;
        for (const ReportRecord& record : reports) {
            if (record.endpoint == "postseed") {
                sum += std::stoll(record.report["Seed"]["DownloadByte"].asString());
            }
        }
        return sum;
    }
    const Json::Value& Seed(size_t index) const { return reports.at(index).report["Seed"]; }
};

// A server that sends the first bytes of a file and then holds its first
// reply for a while.
ControllerTest::ServedFile Held(const std::string& name, const std::string& content, uint64_t after,
                                std::chrono::milliseconds hold) {
    test::BodyOptions options;
    options.faultAfter = after;
    options.stall = hold;
    options.faultyReplies = 1;
    return {name, content, options};
}

class ReportTest : public ControllerTest {
  protected:
    void SetUp() override {
        ControllerTest::SetUp();
        setenv("no_proxy", "127.0.0.1,localhost", 1);
        ReportServiceOptions options = test::TestServiceOptions();
        // An interval of 0: every progress notice is reported.
        options.milisecond = 0;
        service = std::make_unique<ReportService>(options);
        std::string error;
        ASSERT_TRUE(service->Start(error)) << error;
    }

    // Configures the files with every seed pointing at the service, and loads
    // the interval as the program's start does.
    void ConfigureReported(const std::vector<ServedFile>& files, const std::string& actions = {},
                           std::vector<const char*> types = {"getthrowinterval", "getseedkey",
                                                             "poststart", "postseed", "postend"}) {
        Configure(files, actions);
        std::string seeds = "<seeds>";
        for (const char* type : types) {
            seeds +=
                "<seed type=\"" + std::string(type) + "\" url=\"" + service->Url(type) + "\"/>";
        }
        seeds += "</seeds>";
        std::string text = test::Sandbox::ReadFile(configPath);
        const std::string empty = "<seeds></seeds>";
        const size_t at = text.find(empty);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, empty.size(), seeds);
        configPath = box.WriteFile("game.xml", text);
        Reload();
        GameConfigLoader(configPath, *config).LoadThrowSettings();
        ASSERT_EQ(config->GetThrowSettings().Milisecond, 0);
    }

    void Download() {
        OpenWindow();
        DownloadWindowProbe probe = Probe();
        probe.ChooseFolder(DownloadFolder());
        probe.Click(probe.DownloadButton());
        // On once the sizes are known and fit (a short download may be over by then).
        ASSERT_TRUE(PumpUntil([&] { return probe.State() != Sizing; }));
        ASSERT_NE(probe.State(), Idle);
    }

    // The recorded reports cut into sessions, in the order they arrived.
    std::vector<Session> Sessions() const {
        std::vector<Session> sessions;
        for (const ReportRecord& record : service->Records()) {
            const std::string url = record.report["ActionInfo"]["FileURL"].asString();
            if (sessions.empty() || sessions.back().key != record.key ||
                sessions.back().url != url) {
                sessions.push_back({url, record.key, {}});
            }
            sessions.back().reports.push_back(record);
        }
        return sessions;
    }

    std::string FileUrl(const std::string& name) const { return server.Url("/files/" + name); }

    // A start report, transfer reports, then the last transfer report and
    // the end report with these values.
    static void ExpectSession(const Session& session, const std::string& url, size_t size,
                              const char* startStatus, const char* endStatus, int resultCode) {
        SCOPED_TRACE(url + ": " + session.Endpoints());
        EXPECT_EQ(session.url, url);
        EXPECT_FALSE(session.key.empty());
        ASSERT_GE(session.reports.size(), 3u);
        const size_t last = session.reports.size() - 1;
        for (size_t i = 0; i < session.reports.size(); ++i) {
            const char* expected = i == 0 ? "poststart" : i == last ? "postend" : "postseed";
            EXPECT_EQ(session.reports[i].endpoint, expected) << i;
            EXPECT_EQ(session.reports[i].report["ActionInfo"]["FileURL"].asString(), url) << i;
        }
        EXPECT_EQ(session.Seed(0)["SeedStatus"].asString(), startStatus);
        EXPECT_EQ(session.Seed(0)["FileName"].asString(), url);
        EXPECT_EQ(session.Seed(0)["FileByte"].asString(), std::to_string(size));
        EXPECT_EQ(session.Seed(last)["SeedStatus"].asString(), endStatus);
        EXPECT_EQ(session.Seed(last)["ResultCode"].asInt(), resultCode);
        if (resultCode == 1) {
            EXPECT_EQ(session.Seed(last)["ResultMessage"].asString(), "success");
        }
    }

    std::unique_ptr<ReportService> service;
};

TEST_F(ReportTest, EveryFileIsReportedFromItsStartToItsEnd) {
    const std::string first = test::TestServer::PatternBytes(0, 300000);
    const std::string second = test::TestServer::PatternBytes(7, 200000);
    // The hold makes the worker send a progress notice when the rest comes.
    ConfigureReported({Held("a.bin", first, 120000, 500ms), {"b.bin", second}});
    Download();
    ASSERT_TRUE(PumpUntil([&] { return exits > 0; }, 60s));
    EXPECT_EQ(exitStatus, 0);
    ASSERT_TRUE(test::WaitFor([&] { return !Opened().empty(); }));
    EXPECT_EQ(Opened(), DownloadFolder() + "\n");
    EXPECT_EQ(test::Sandbox::ReadFile(box.Join("downloads/a.bin")), first);
    EXPECT_EQ(test::Sandbox::ReadFile(box.Join("downloads/b.bin")), second);

    EXPECT_EQ(service->Rejected(), 0);
    const std::vector<Session> sessions = Sessions();
    ASSERT_EQ(sessions.size(), 2u);
    ExpectSession(sessions[0], FileUrl("a.bin"), first.size(), "1", "20", 1);
    ExpectSession(sessions[1], FileUrl("b.bin"), second.size(), "1", "20", 1);
    // A transfer report before the last one: the interval reached the window.
    EXPECT_GE(sessions[0].reports.size(), 4u) << sessions[0].Endpoints();
    EXPECT_EQ(sessions[0].Downloaded(), static_cast<int64_t>(first.size()));
    EXPECT_EQ(sessions[1].Downloaded(), static_cast<int64_t>(second.size()));
    // One key request per start, each key used by that start's reports only.
    EXPECT_EQ(service->IssuedKeys(), (std::vector<std::string>{sessions[0].key, sessions[1].key}));
    EXPECT_NE(sessions[0].key, sessions[1].key);
}

// With the outcome seed, the install's outcomes follow its files' reports,
// each under a key of its own: downloaded, then installed and the game
// started, or the extraction's failure.
class OutcomeTest : public ReportTest {
  protected:
    using Outcomes = std::vector<std::pair<std::string, std::string>>;  // SeedStatus, message

    void Install(const std::string& archive) {
        ConfigureReported(
            {{"game.zip", archive}},
            "<action type=\"uncompress\" target=\"game.zip\"/>"
            "<action type=\"execute\" target=\"game/run.sh\"/>",
            {"getthrowinterval", "getseedkey", "poststart", "postseed", "postend", "postoutcome"});
        box.WriteFile("state/resumer.xml", "<resume/>");
        OpenWindow();
        DownloadWindowProbe probe = Probe();
        probe.ChooseFolder(DownloadFolder());
        probe.Click(probe.DownloadButton());
        size = archive.size();
    }
    Outcomes Reported() {
        Outcomes outcomes;
        std::vector<std::string> fileKeys;
        for (const ReportRecord& record : service->Records()) {
            const Json::Value& seed = record.report["Seed"];
            if (record.endpoint != "postoutcome") {
                fileKeys.push_back(record.key);
                EXPECT_TRUE(outcomes.empty()) << "a file report after an outcome";
                continue;
            }
            outcomes.emplace_back(seed["SeedStatus"].asString(), seed["ResultMessage"].asString());
            EXPECT_EQ(seed["FileByte"].asString(), std::to_string(size));
            EXPECT_EQ(record.report["ActionInfo"]["FileURL"].asString(), FileUrl("game.zip"));
            EXPECT_EQ(std::find(fileKeys.begin(), fileKeys.end(), record.key), fileKeys.end())
                << "an outcome under a file's key";
        }
        EXPECT_EQ(service->Rejected(), 0);
        return outcomes;
    }

    size_t size = 0;
};

TEST_F(OutcomeTest, AnInstalledGameIsDownloadedInstalledAndStarted) {
    Install(
        test::Sandbox::ReadFile(std::string(TIDEWELL_TEST_DATA) + "/window/controller/game.zip"));
    ASSERT_TRUE(PumpUntil([&] { return exits > 0; }, 60s));
    EXPECT_EQ(Reported(), (Outcomes{{"40", "success"}, {"50", "success"}, {"60", "success"}}));
}

// An archive that is not extracted: the player is told the game could not be
// installed, the publisher why.
struct FailedArchive {
    const char* name;
    std::string (*bytes)();
    const char* reason;
};

class FailedExtraction : public OutcomeTest, public testing::WithParamInterface<FailedArchive> {};

TEST_P(FailedExtraction, IsDownloadedAndNotInstalled) {
    Install(GetParam().bytes());
    wxTEST_DIALOG(ASSERT_TRUE(PumpUntil([&] { return exits > 0; }, 60s)),
                  ExpectMessage(Text("E_UNCOMPRESS"), "Error", wxOK));
    EXPECT_EQ(Reported(), (Outcomes{{"40", "success"}, {"51", GetParam().reason}}));
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, FailedExtraction,
    testing::Values(FailedArchive{"Damaged", [] { return std::string("this is no zip archive"); },
                                  "damaged"},
                    // One entry deflated, one in bzip2.
                    FailedArchive{"Unsupported",
                                  [] {
                                      return test::Sandbox::ReadFile(
                                          std::string(TIDEWELL_TEST_DATA) +
                                          "/window/controller/unsupported.zip");
                                  },
                                  "unsupported"}),
    [](const testing::TestParamInfo<FailedArchive>& info) { return std::string(info.param.name); });

TEST_F(ReportTest, APauseEndsTheSessionAndTheResumeStartsANewOne) {
    const std::string first = test::TestServer::PatternBytes(0, 400000);
    const std::string second = test::TestServer::PatternBytes(3, 150000);
    ConfigureReported({Held("a.bin", first, 100000, 5s), {"b.bin", second}});
    Download();
    ASSERT_TRUE(PumpUntil([&] { return server.BodyBytesSent() >= 100000; }));
    DownloadWindowProbe probe = Probe();
    probe.Click(probe.PauseButton());
    ASSERT_EQ(probe.State(), PausedByUser);
    const auto ended = [&] {
        for (const ReportRecord& record : service->Records()) {
            if (record.endpoint == "postend") {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(PumpUntil(ended));
    probe.Click(probe.ResumeButton());
    EXPECT_EQ(probe.State(), ResumedByUser);
    ASSERT_TRUE(PumpUntil([&] { return exits > 0; }, 90s));
    EXPECT_EQ(test::Sandbox::ReadFile(box.Join("downloads/a.bin")), first);
    EXPECT_EQ(test::Sandbox::ReadFile(box.Join("downloads/b.bin")), second);

    EXPECT_EQ(service->Rejected(), 0);
    const std::vector<Session> sessions = Sessions();
    ASSERT_EQ(sessions.size(), 3u);
    ExpectSession(sessions[0], FileUrl("a.bin"), first.size(), "1", "10", -1);
    ExpectSession(sessions[1], FileUrl("a.bin"), first.size(), "2", "20", 1);
    ExpectSession(sessions[2], FileUrl("b.bin"), second.size(), "1", "20", 1);
    // The pause came while the server held the rest back.
    EXPECT_LE(sessions[0].Downloaded(), 100000);
    EXPECT_EQ(sessions[0].Downloaded() + sessions[1].Downloaded(),
              static_cast<int64_t>(first.size()));
    EXPECT_EQ(sessions[2].Downloaded(), static_cast<int64_t>(second.size()));
    EXPECT_EQ(service->IssuedKeys(),
              (std::vector<std::string>{sessions[0].key, sessions[1].key, sessions[2].key}));
    EXPECT_NE(sessions[0].key, sessions[1].key);
}

}  // namespace
