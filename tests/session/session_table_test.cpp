// The state table, cell by cell: a real session brought into a state with
// real workers, given one event, and what followed.
#include <filesystem>

#include "session/session_fixture.h"

namespace {

using enum DownloadState;
using enum SessionEvent;
using Box = SessionBox::Kind;
using namespace std::chrono_literals;

const std::string kPayload = test::TestServer::PatternBytes(0, 400000);

// What the disk holds once the session has ended (or not).
// Record: kept for later with its shortcut; Loaded: the record loaded at the
// start is left as it was.
enum class Left { Nothing, Record, Loaded, NoRecord };

struct Cell {
    const char* name;
    DownloadState from;
    SessionEvent event;
    // The stop prompt's answer, when the event opens it.
    int answer;
    DownloadState to;
    std::vector<Box> boxes;
    Left left;
};

void PrintTo(const Cell& cell, std::ostream* out) {
    *out << cell.name;
}

class TableTest : public SessionTest, public testing::WithParamInterface<Cell> {
  protected:
    // Brings a new session into state with a file that never finishes.
    void Reach(DownloadState state) {
        test::BodyOptions stalled;
        stalled.faultAfter = 100000;
        stalled.stall = 60s;
        if (state == Armed) {
            Configure({{"a.bin", kPayload, stalled}});
            std::filesystem::create_directories(Folder());
            box.WriteFile("downloads/a.bin", kPayload.substr(0, 1000));
            box.WriteFile("state/resumer.xml",
                          "<resume><download_dir>" + Folder() +
                              "</download_dir><resume_file group=\"g\" url=\"" +
                              server.Url("/files/a.bin") + "\" hash=\"400000\" id=\"a.bin\" " +
                              "file_size=\"400000\" downloaded_size=\"1000\"/></resume>");
            Reload();
            ASSERT_TRUE(resume->loaded);
            Open();
            ASSERT_EQ(session->GetState(), Armed);
            return;
        }
        if (state == Sizing) {
            Configure({{"a.bin", kPayload, {}, 3s}});
        } else {
            Configure({{"a.bin", kPayload, stalled}});
        }
        Open();
        if (state == Idle) {
            return;
        }
        session->Download(Folder());
        if (state == Sizing) {
            ASSERT_EQ(session->GetState(), Sizing);
            return;
        }
        ASSERT_TRUE(PumpUntil([&] { return server.BodyBytesSent() >= 100000; }));
        ASSERT_EQ(session->GetState(), Downloading);
        if (state == PausedByUser || state == ResumedByUser) {
            session->Pause();
        }
        if (state == ResumedByUser) {
            session->Resume();
        }
        ASSERT_EQ(session->GetState(), state);
    }

    void Deliver(SessionEvent event, int answer) {
        observer.answers.push_back(answer);
        switch (event) {
            case Download:
                session->Download(Folder());
                break;
            case Pause:
                session->Pause();
                break;
            case Resume:
                session->Resume();
                break;
            case Close:
                session->Close();
                break;
            default: {
                // A worker's notice, as the worker words it.
                Status status;
                status.url = server.Url("/files/a.bin");
                status.kind = event == Failure ? StatusKind::Error
                              : event == Ended ? StatusKind::Ended
                                               : StatusKind::None;
                status.failureKey = event == Failure ? "E_UNEXPECTED" : "";
                session->Dispatch(event, status);
            }
        }
    }
};

TEST_P(TableTest, TheEventLeadsWhereTheTableSays) {
    const Cell& cell = GetParam();
    Reach(cell.from);
    if (HasFatalFailure()) {
        return;
    }
    Deliver(cell.event, cell.answer);
    EXPECT_EQ(session->GetState(), cell.to);
    std::vector<Box> asked;
    for (const SessionBox& shown : observer.boxes) {
        asked.push_back(shown.kind);
    }
    EXPECT_EQ(asked, cell.boxes);
    EXPECT_LE(observer.mostOpen, 1);
    EXPECT_EQ(exits, cell.to == Exiting ? 1 : 0);
    if (cell.to == Exiting) {
        EXPECT_FALSE(session->WorkerAlive());
        EXPECT_EQ(observer.hidden, 1);
    }
    switch (cell.left) {
        case Left::Nothing:
            break;
        case Left::Record: {
            // Kept for later: the record, the shortcut, and the bytes it counts.
            ASSERT_TRUE(std::filesystem::exists(RecordFile()));
            EXPECT_TRUE(std::filesystem::exists(Shortcut()));
            const std::string record = test::Sandbox::ReadFile(RecordFile());
            const std::string held = Downloaded("a.bin");
            EXPECT_NE(record.find("downloaded_size=\"" + std::to_string(held.size()) + "\""),
                      std::string::npos)
                << record;
            EXPECT_EQ(record.find("file_size=\"-1\""), std::string::npos) << record;
            EXPECT_EQ(held, kPayload.substr(0, held.size()));
            break;
        }
        case Left::Loaded:
            EXPECT_TRUE(std::filesystem::exists(RecordFile()));
            EXPECT_EQ(Downloaded("a.bin"), kPayload.substr(0, 1000));
            break;
        case Left::NoRecord:
            EXPECT_FALSE(std::filesystem::exists(RecordFile()));
            EXPECT_FALSE(std::filesystem::exists(Shortcut()));
            EXPECT_TRUE(Downloaded("a.bin").empty());
            break;
    }
}

const Cell kCells[] = {
    {"IdleDownloadSizes", Idle, Download, 0, Sizing, {}, Left::Nothing},
    {"IdlePauseIgnored", Idle, Pause, 0, Idle, {}, Left::Nothing},
    {"IdleResumeIgnored", Idle, Resume, 0, Idle, {}, Left::Nothing},
    {"IdleCloseEnds", Idle, Close, 0, Exiting, {}, Left::Nothing},
    {"IdleFailureOnlyReported", Idle, Failure, 0, Idle, {}, Left::Nothing},
    {"ArmedPauseIgnored", Armed, Pause, 0, Armed, {}, Left::Nothing},
    {"ArmedDownloadIgnored", Armed, Download, 0, Armed, {}, Left::Nothing},
    {"ArmedCloseKeepsTheRecord", Armed, Close, 0, Exiting, {}, Left::Loaded},
    {"SizingPause", Sizing, Pause, 0, PausedByUser, {}, Left::Nothing},
    {"SizingResumeIgnored", Sizing, Resume, 0, Sizing, {}, Left::Nothing},
    {"SizingCloseCancel", Sizing, Close, wxCANCEL, Sizing, {Box::StopPrompt}, Left::Nothing},
    {"SizingCloseYesKeepsNoSize",
     Sizing,
     Close,
     wxYES,
     Exiting,
     {Box::StopPrompt, Box::ShortcutMade},
     Left::Record},
    {"SizingCloseNo", Sizing, Close, wxNO, Exiting, {Box::StopPrompt}, Left::NoRecord},
    {"SizingDiskFull", Sizing, DiskFull, 0, Exiting, {Box::DiskFull}, Left::Nothing},
    {"SizingFailure", Sizing, Failure, 0, Exiting, {Box::Failure}, Left::Record},
    {"DownloadingPause", Downloading, Pause, 0, PausedByUser, {}, Left::Nothing},
    {"DownloadingResumeIgnored", Downloading, Resume, 0, Downloading, {}, Left::Nothing},
    {"DownloadingSizedIgnored", Downloading, Sized, 0, Downloading, {}, Left::Nothing},
    {"DownloadingCloseCancel",
     Downloading,
     Close,
     wxCANCEL,
     Downloading,
     {Box::StopPrompt},
     Left::Nothing},
    {"DownloadingCloseYes",
     Downloading,
     Close,
     wxYES,
     Exiting,
     {Box::StopPrompt, Box::ShortcutMade},
     Left::Record},
    {"DownloadingCloseNo", Downloading, Close, wxNO, Exiting, {Box::StopPrompt}, Left::NoRecord},
    {"DownloadingFailure", Downloading, Failure, 0, Exiting, {Box::Failure}, Left::Record},
    {"DownloadingEndedIsAFailure", Downloading, Ended, 0, Exiting, {Box::Failure}, Left::Record},
    {"PausedResume", PausedByUser, Resume, 0, ResumedByUser, {}, Left::Nothing},
    {"PausedPauseIgnored", PausedByUser, Pause, 0, PausedByUser, {}, Left::Nothing},
    {"PausedCloseCancelStaysPaused",
     PausedByUser,
     Close,
     wxCANCEL,
     PausedByUser,
     {Box::StopPrompt},
     Left::Nothing},
    {"PausedCloseYes",
     PausedByUser,
     Close,
     wxYES,
     Exiting,
     {Box::StopPrompt, Box::ShortcutMade},
     Left::Record},
    {"ResumedPause", ResumedByUser, Pause, 0, PausedByUser, {}, Left::Nothing},
    {"ResumedCloseCancel",
     ResumedByUser,
     Close,
     wxCANCEL,
     ResumedByUser,
     {Box::StopPrompt},
     Left::Nothing},
    {"ResumedCloseNo", ResumedByUser, Close, wxNO, Exiting, {Box::StopPrompt}, Left::NoRecord},
};

INSTANTIATE_TEST_SUITE_P(Cells, TableTest, testing::ValuesIn(kCells),
                         [](const testing::TestParamInfo<Cell>& info) { return info.param.name; });

// Events that come while the stop prompt is open: they wait for no box, and
// a second box waits for the first.
TEST_F(TableTest, AFailureUnderThePromptIsToldAfterItAndWins) {
    Reach(Downloading);
    observer.whileOpen = [&](const SessionBox& open) {
        if (open.kind == Box::StopPrompt) {
            EXPECT_EQ(session->GetState(), Stopping);
            Deliver(Failure, 0);
            session->Close();  // the prompt is open: not taken
            session->Pause();
            EXPECT_EQ(session->GetState(), StopOnError);
        }
    };
    Deliver(Close, wxYES);
    EXPECT_EQ(session->GetState(), Exiting);
    ASSERT_EQ(observer.boxes.size(), 2u);
    EXPECT_EQ(observer.boxes[1].kind, Box::Failure);
    EXPECT_LE(observer.mostOpen, 1);
    EXPECT_EQ(exits, 1);
    EXPECT_TRUE(std::filesystem::exists(RecordFile()));
}

TEST_F(TableTest, ACompleteDownloadUnderThePromptIsHandedOverOnCancel) {
    Reach(Downloading);
    observer.whileOpen = [&](const SessionBox& open) {
        if (open.kind == Box::StopPrompt) {
            Deliver(DownloadComplete, 0);
            EXPECT_EQ(session->GetState(), Stopping);
        }
    };
    Deliver(Close, wxCANCEL);
    // Nothing to extract: the game (here the folder) is started and the session ends.
    EXPECT_EQ(session->GetState(), Exiting);
    EXPECT_EQ(exits, 1);
    EXPECT_FALSE(std::filesystem::exists(RecordFile()));
}

}  // namespace
