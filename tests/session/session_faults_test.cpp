// The faults of stops, pauses and damaged archives, each with a real session.
#include <filesystem>
#include <map>

#include "session/session_fixture.h"

namespace {

using enum DownloadState;
using Box = SessionBox::Kind;
using namespace std::chrono_literals;

const std::string kPayload = test::TestServer::PatternBytes(0, 400000);

// The endpoints of each start (one status key), in the order they arrived.
std::map<std::string, std::vector<std::string>> EndpointsByKey(
    const std::vector<ReportRecord>& records) {
    std::map<std::string, std::vector<std::string>> byKey;
    for (const ReportRecord& record : records) {
        byKey[record.key].push_back(record.endpoint);
    }
    return byKey;
}

std::vector<std::string> EndStatuses(const std::vector<ReportRecord>& records) {
    std::vector<std::string> ends;
    for (const ReportRecord& record : records) {
        if (record.endpoint == "postend") {
            ends.push_back(record.report["Seed"]["SeedStatus"].asString());
        }
    }
    return ends;
}

class FaultTest : public SessionTest {};

TEST_F(FaultTest, AStopWhileSizingKeepsARecordThatStartsAgain) {
    Configure({{"a.bin", kPayload, {}, 1500ms}});
    Open();
    session->Download(Folder());
    observer.answers = {wxYES};
    session->Close();
    ASSERT_EQ(exits, 1);
    const std::string record = test::Sandbox::ReadFile(RecordFile());
    EXPECT_NE(record.find("file_size=\"0\""), std::string::npos) << record;
    // The next start resumes instead of refusing the disk.
    Reload();
    ASSERT_TRUE(resume->loaded);
    Open();
    EXPECT_EQ(session->GetState(), Armed);
    session->Resume();
    ASSERT_TRUE(PumpUntil([&] { return exits == 2; }, 30s));
    EXPECT_TRUE(observer.boxes.empty());
    EXPECT_EQ(Downloaded("a.bin"), kPayload);
}

TEST_F(FaultTest, ARecordOfAnImpossibleSizeIsAFreshStart) {
    Configure({{"a.bin", kPayload}});
    std::filesystem::create_directories(Folder());
    box.WriteFile("downloads/a.bin", kPayload.substr(0, 1000));
    // As older versions wrote a size they never knew.
    box.WriteFile("state/resumer.xml", "<resume><download_dir>" + Folder() +
                                           "</download_dir><resume_file group=\"g\" url=\"" +
                                           server.Url("/files/a.bin") +
                                           "\" hash=\"400000\" id=\"a.bin\" file_size=\"-1\" "
                                           "downloaded_size=\"1000\"/></resume>");
    Reload();
    EXPECT_FALSE(resume->loaded);
}

TEST_F(FaultTest, APauseAndResumeWhileSizingLetTheDownloadRun) {
    Configure({{"a.bin", kPayload, {}, 1000ms}});
    Open();
    session->Download(Folder());
    session->Pause();
    // While the size query waits.
    PumpUntil([] { return false; }, 300ms);
    session->Resume();
    ASSERT_TRUE(PumpUntil([&] { return exits == 1; }, 30s));
    EXPECT_EQ(Downloaded("a.bin"), kPayload);
}

struct StopCase {
    const char* name;
    bool pausedFirst;
    int answer;
};

class StopReportTest : public SessionTest, public testing::WithParamInterface<StopCase> {};

TEST_P(StopReportTest, EveryStartEndsInItsReportBeforeTheProcessEnds) {
    test::BodyOptions stalled;
    stalled.faultAfter = 100000;
    stalled.stall = 60s;
    Configure({{"a.bin", kPayload, stalled}});
    Open();
    session->Download(Folder());
    ASSERT_TRUE(PumpUntil([&] { return server.BodyBytesSent() >= 100000; }));
    ASSERT_TRUE(PumpUntil([&] {
        return std::find(observer.shown.begin(), observer.shown.end(), StatusKind::Started) !=
               observer.shown.end();
    }));
    if (GetParam().pausedFirst) {
        session->Pause();
        ASSERT_TRUE(PumpUntil([&] { return observer.shown.back() == StatusKind::Paused; }));
    }
    observer.answers = {GetParam().answer};
    session->Close();
    ASSERT_EQ(exits, 1);
    const std::vector<ReportRecord> records = Reports();
    // The stop is told last; the prompt holds the download still, so its
    // pause may be told before it (when the worker parked before the answer).
    const std::vector<std::string> ends = EndStatuses(records);
    if (GetParam().pausedFirst || ends.size() == 2) {
        EXPECT_EQ(ends, (std::vector<std::string>{"10", "21"}));
    } else {
        EXPECT_EQ(ends, (std::vector<std::string>{"21"}));
    }
    for (const auto& [key, endpoints] : EndpointsByKey(records)) {
        ASSERT_GE(endpoints.size(), 3u) << key;
        EXPECT_EQ(endpoints.front(), "poststart");
        EXPECT_EQ(endpoints[endpoints.size() - 2], "postseed");
        EXPECT_EQ(endpoints.back(), "postend");
    }
    int64_t reported = 0;
    for (const ReportRecord& record : records) {
        if (record.endpoint == "postseed") {
            reported += std::stoll(record.report["Seed"]["DownloadByte"].asString());
        }
    }
    EXPECT_EQ(reported, 100000);
}

INSTANTIATE_TEST_SUITE_P(Stops, StopReportTest,
                         testing::Values(StopCase{"Yes", false, wxYES}, StopCase{"No", false, wxNO},
                                         StopCase{"PauseThenYes", true, wxYES}),
                         [](const testing::TestParamInfo<StopCase>& info) {
                             return std::string(info.param.name);
                         });

std::string TestArchive() {
    return test::Sandbox::ReadFile(std::string(TIDEWELL_TEST_DATA) + "/window/controller/game.zip");
}

TEST_F(FaultTest, ADamagedArchiveIsFetchedAgainByTheNextStart) {
    std::string damaged = TestArchive();
    // A byte of the first member's data (after its local header, name and
    // extra field): its check fails.
    auto field = [&](size_t at) {
        return static_cast<size_t>(static_cast<unsigned char>(damaged[at])) |
               static_cast<size_t>(static_cast<unsigned char>(damaged[at + 1])) << 8;
    };
    const size_t data = 30 + field(26) + field(28);
    damaged[data + 2] = static_cast<char>(damaged[data + 2] ^ 0x5A);
    auto live = std::make_shared<LiveContent>();
    live->Set(damaged);
    Configure({{"game.zip", TestArchive(), {}, 0ms, live}},
              "<action type=\"uncompress\" target=\"game.zip\"/>");
    Open();
    session->Download(Folder());
    ASSERT_TRUE(PumpUntil([&] { return exits == 1; }, 30s));
    ASSERT_EQ(observer.boxes.size(), 1u);
    EXPECT_EQ(observer.boxes[0].kind, Box::Failure);
    EXPECT_EQ(observer.boxes[0].key, "E_UNCOMPRESS");
    EXPECT_FALSE(std::filesystem::exists(box.Join("downloads/game.zip")));
    EXPECT_TRUE(std::filesystem::exists(Shortcut()));

    live->Set(TestArchive());
    Reload();
    ASSERT_TRUE(resume->loaded);
    Open();
    session->Resume();
    ASSERT_TRUE(PumpUntil([&] { return exits == 2; }, 30s));
    EXPECT_TRUE(observer.boxes.empty());
    EXPECT_TRUE(std::filesystem::exists(box.Join("downloads/game/data/readme.txt")));
    EXPECT_FALSE(std::filesystem::exists(RecordFile()));
    EXPECT_FALSE(std::filesystem::exists(Shortcut()));
}

}  // namespace
