// The state table, cell by cell: a real session brought into a state by real
// clicks, servers and workers, given one event, and what the player and the
// service see of it: the state, the boxes, how the session ended, what is left
// on disk, and whether a worker's notice was shown and reported.
//
// Two states are not here: DownloadDone and StopDeleteFiles are entered and
// left within one call of the session (the hand-over to extraction, the
// discarding stop), with no box open and no event loop running, so no click
// and no notice can come to them; the stopped worker's last words, handed
// over inside the discarding stop, are checked by the stop reports' cases.
#include <filesystem>
#include <optional>

#include <json/writer.h>

#include "download/worker_fixtures.h"
#include "session/session_fixture.h"

namespace {

using enum DownloadState;
using enum SessionEvent;
using Box = SessionBox::Kind;
using namespace std::chrono_literals;

const std::string kPayload = test::TestServer::PatternBytes(0, 400000);
// The notices the cases give carry this address, to be told from the workers' own.
const char kMark[] = "http://127.0.0.1:9/files/cell-notice.bin";

// How the session ends after the event (Goes: it does not, by itself).
enum class End {
    Goes,
    Quit,       // nothing recorded, nothing started
    Loaded,     // the record loaded at the start is left as it was
    Kept,       // the record, the shortcut, and the bytes the record counts
    Discarded,  // no record, no shortcut, no downloaded file
    Installed,  // no record, no shortcut, the game (here its folder) started
    Damaged,    // the archive deleted to be fetched again; record and shortcut
    Waits,      // the archive kept for a later extraction; record and shortcut
};

// What became of the notice the case gave.
enum class Told { Not, Shown, Reported };

struct Cell {
    DownloadState from;
    SessionEvent event;
    // The state right after the event; for a state held by an open box, while
    // it is still open; for the stop prompt's answers, once it is answered.
    DownloadState to;
    // Every box asked once the session was in from, the one holding it included.
    std::vector<Box> boxes;
    End end;
    Told told = Told::Not;
    // The stop prompt's answer, where the case opens it or happens in it.
    int answer = wxCANCEL;
};

const char* const kStateNames[kDownloadStateCount] = {"Idle",
                                                      "Downloading",
                                                      "Paused",
                                                      "",
                                                      "",
                                                      "Resumed",
                                                      "StopKeepFiles",
                                                      "StopDeleteFiles",
                                                      "StopOnError",
                                                      "DownloadDone",
                                                      "Extracting",
                                                      "AllDone",
                                                      "Exiting",
                                                      "Armed",
                                                      "Sizing",
                                                      "Stopping"};
const char* const kEventNames[kSessionEventCount] = {"Arm",
                                                     "Download",
                                                     "Pause",
                                                     "Resume",
                                                     "Close",
                                                     "StopYes",
                                                     "StopNo",
                                                     "StopCancel",
                                                     "StartFailed",
                                                     "Sized",
                                                     "DiskFull",
                                                     "Transfer",
                                                     "PausedNotice",
                                                     "FileDone",
                                                     "Ended",
                                                     "Failure",
                                                     "DownloadComplete",
                                                     "ExtractNotice",
                                                     "ExtractDone",
                                                     "ExtractDamaged",
                                                     "ExtractDiskFull"};

std::string NameOf(const Cell& cell) {
    std::string name = std::string(kStateNames[static_cast<int>(cell.from)]) + "_" +
                       kEventNames[static_cast<int>(cell.event)];
    if (cell.event == Close) {
        name += cell.answer == wxYES ? "Yes" : cell.answer == wxNO ? "No" : "Cancel";
    }
    return name;
}

void PrintTo(const Cell& cell, std::ostream* out) {
    *out << NameOf(cell);
}

bool IsNotice(SessionEvent event) {
    return event == Transfer || event == PausedNotice || event == FileDone || event == Ended ||
           event == Failure || event == ExtractNotice;
}

// A paused, resumed or prompted session meets the sizes only on its way from
// the download button, and the extraction's ends only while it extracts.
enum class Via { Downloading, Sizing, Extracting };

Via ViaFor(DownloadState state, SessionEvent event) {
    if (state == Sizing) {
        return Via::Sizing;
    }
    if (state == Extracting) {
        return Via::Extracting;
    }
    if (state != PausedByUser && state != ResumedByUser && state != Stopping) {
        return Via::Downloading;
    }
    switch (event) {
        case Sized:
        case DiskFull:
            return Via::Sizing;
        case ExtractNotice:
        case ExtractDone:
        case ExtractDamaged:
        case ExtractDiskFull:
            return Via::Extracting;
        default:
            return Via::Downloading;
    }
}

// An archive whose extraction takes a while: the session rests in Extracting.
std::string SlowArchive(const test::Sandbox& box) {
    const std::string path = box.Join("slow.zip");
    EXPECT_TRUE(test::MakeZip(path, {{"game/data/big.bin", std::string(48 << 20, '\0')},
                                     {"game/data/readme.txt", "Installed.\n"}}));
    return test::Sandbox::ReadFile(path);
}

class TableTest : public SessionTest, public testing::WithParamInterface<Cell> {
  protected:
    // The file the session downloads, and its bytes.
    std::string file = "a.bin";
    std::string payload = kPayload;
    // The state the session rests in before a box holds it (Stopping, ...).
    DownloadState rest = Idle;

    void WriteRecord(uint64_t size) {
        box.WriteFile("downloads/a.bin", kPayload.substr(0, 1000));
        box.WriteFile(
            "state/resumer.xml",
            "<resume><download_dir>" + Folder() + "</download_dir><resume_file group=\"g\" url=\"" +
                server.Url("/files/a.bin") + "\" hash=\"400000\" id=\"a.bin\" " + "file_size=\"" +
                std::to_string(size) + "\" downloaded_size=\"1000\"/></resume>");
        Reload();
        ASSERT_TRUE(resume->loaded);
    }

    // A session in the resting state through real clicks and transfers.
    void Rest(DownloadState state, Via via, SessionEvent event) {
        test::BodyOptions stalled;
        stalled.faultAfter = 100000;
        stalled.stall = 60s;
        rest = state;
        if (state == Idle) {
            Configure({{file, payload, stalled}});
            if (event == Arm) {
                WriteRecord(400000);  // shown next, by the case
                Open(false);
            } else {
                Open();
            }
            return;
        }
        if (state == Armed) {
            Configure({{file, payload, stalled}});
            WriteRecord(400000);
            Open();
            ASSERT_EQ(session->GetState(), Armed);
            // The worker has asked the sizes and holds.
            ASSERT_TRUE(PumpUntil([&] { return observer.sized == 1; }));
            return;
        }
        if (state == Exiting) {
            Configure({{file, payload, stalled}});
            Open();
            session->Close();
            ASSERT_EQ(exits, 1);
            return;
        }
        if (via == Via::Sizing) {
            Configure({{file, payload, {}, 3s}});
            Open();
            session->Download(Folder());
            ASSERT_EQ(session->GetState(), Sizing);
            rest = Sizing;
        } else if (via == Via::Extracting) {
            file = "game.zip";
            payload = SlowArchive(box);
            Configure({{file, payload}}, "<action type=\"uncompress\" target=\"game.zip\"/>");
            Open();
            session->Download(Folder());
            ASSERT_TRUE(PumpUntil([&] { return session->GetState() == Extracting || exits > 0; }));
            ASSERT_EQ(session->GetState(), Extracting) << "the extraction ended too soon";
            rest = Extracting;
        } else {
            Configure({{file, payload, stalled}});
            Open();
            session->Download(Folder());
            // Its start is told and reported before the stall.
            ASSERT_TRUE(PumpUntil([&] {
                return server.BodyBytesSent() >= 100000 &&
                       std::find(observer.shown.begin(), observer.shown.end(),
                                 StatusKind::Started) != observer.shown.end();
            }));
            ASSERT_EQ(session->GetState(), Downloading);
            rest = Downloading;
        }
        if (state == PausedByUser || state == ResumedByUser) {
            session->Pause();
            if (state == ResumedByUser) {
                session->Resume();
            }
            rest = state;
        }
        ASSERT_EQ(session->GetState(), rest);
    }

    // The event, as the window, the player or a worker gives it.
    void Deliver(SessionEvent event) {
        switch (event) {
            case Arm:
                if (session->GetState() == Idle) {
                    session->Shown();
                } else {
                    session->Dispatch(Arm);
                }
                return;
            case Download:
                session->Download(Folder());
                return;
            case Pause:
                session->Pause();
                return;
            case Resume:
                session->Resume();
                return;
            case Close:
                session->Close();
                return;
            default:
                break;
        }
        // A worker's notice, as the worker words it, with the cases' address.
        Status status;
        switch (event) {
            case Transfer:
                status.kind = StatusKind::Started;
                break;
            case PausedNotice:
                status.kind = StatusKind::Paused;
                break;
            case FileDone:
                status.kind = StatusKind::FileDone;
                break;
            case Ended:
                status.kind = StatusKind::Ended;
                break;
            case Failure:
                status.kind = StatusKind::Error;
                status.failureKey = "E_UNEXPECTED";
                break;
            case ExtractNotice:
                status.kind = StatusKind::ExtractProgress;
                status.text = "Installing";
                break;
            default:
                break;
        }
        if (IsNotice(event)) {
            status.url = kMark;
            status.group = "g";
        }
        session->Dispatch(event, status);
    }

    // Gives the event once the box of kind opens, and notes the state then.
    void GiveInside(Box kind, SessionEvent event, std::optional<DownloadState>& inside) {
        observer.whileOpen = [this, kind, event, &inside](const SessionBox& open) {
            if (open.kind == kind && !inside) {
                Deliver(event);
                inside = session->GetState();
            }
        };
    }

    // Brings the session into cell.from and gives it the event.
    void Fire(const Cell& cell) {
        const Via via = ViaFor(cell.from, cell.event);
        std::optional<DownloadState> inside;
        switch (cell.from) {
            case Stopping: {
                Rest(via == Via::Sizing       ? Sizing
                     : via == Via::Extracting ? Extracting
                                              : Downloading,
                     via, cell.event);
                if (HasFatalFailure()) {
                    return;
                }
                const bool answer =
                    cell.event == StopYes || cell.event == StopNo || cell.event == StopCancel;
                observer.answers = {answer ? (cell.event == StopYes  ? wxYES
                                              : cell.event == StopNo ? wxNO
                                                                     : wxCANCEL)
                                           : cell.answer};
                if (!answer) {
                    GiveInside(Box::StopPrompt, cell.event, inside);
                }
                session->Close();
                EXPECT_EQ(inside.value_or(session->GetState()), cell.to);
                return;
            }
            case StopKeepFiles:
                Rest(Downloading, via, cell.event);
                if (HasFatalFailure()) {
                    return;
                }
                observer.answers = {wxYES};
                GiveInside(Box::ShortcutMade, cell.event, inside);
                session->Close();
                break;
            case StopOnError: {
                // A server whose every reply is another range than asked.
                test::BodyOptions lying;
                lying.headers["Content-Range"] = "bytes 0-0/1";
                Configure({{file, payload, lying}});
                Open();
                GiveInside(Box::Failure, cell.event, inside);
                session->Download(Folder());
                ASSERT_TRUE(PumpUntil([&] { return exits > 0; }));
                break;
            }
            case AllDone:
                // Every program of the game is for another system: the player
                // is told before its folder opens.
                payload = kPayload.substr(0, 1000);
                Configure({{file, payload}},
                          "<action type=\"execute\" target=\"game.exe\" os=\"windows\"/>");
                Open();
                GiveInside(Box::NoProgram, cell.event, inside);
                session->Download(Folder());
                ASSERT_TRUE(PumpUntil([&] { return exits > 0; }));
                break;
            default:
                Rest(cell.from, via, cell.event);
                if (HasFatalFailure()) {
                    return;
                }
                observer.answers = {cell.answer};
                observer.boxes.clear();
                Deliver(cell.event);
                EXPECT_EQ(session->GetState(), cell.to);
                return;
        }
        ASSERT_TRUE(inside.has_value()) << "the box that holds the state never opened";
        EXPECT_EQ(*inside, cell.to);
    }

    void ExpectTheEnd(End end) {
        EXPECT_EQ(exits, end == End::Goes ? 0 : 1);
        if (end != End::Goes) {
            EXPECT_FALSE(session->WorkerAlive());
            EXPECT_EQ(observer.hidden, 1);
        }
        const bool record = std::filesystem::exists(RecordFile());
        const bool shortcut = std::filesystem::exists(Shortcut());
        switch (end) {
            case End::Goes:
                break;
            case End::Quit:
                EXPECT_FALSE(record);
                EXPECT_FALSE(shortcut);
                EXPECT_FALSE(Opened());
                break;
            case End::Loaded:
                EXPECT_TRUE(record);
                EXPECT_EQ(Downloaded("a.bin"), kPayload.substr(0, 1000));
                break;
            case End::Kept: {
                ASSERT_TRUE(record);
                EXPECT_TRUE(shortcut);
                const std::string text = test::Sandbox::ReadFile(RecordFile());
                const std::string held = Downloaded(file);
                EXPECT_NE(text.find("downloaded_size=\"" + std::to_string(held.size()) + "\""),
                          std::string::npos)
                    << text;
                EXPECT_EQ(text.find("file_size=\"-1\""), std::string::npos) << text;
                EXPECT_EQ(held, payload.substr(0, held.size()));
                break;
            }
            case End::Discarded:
                EXPECT_FALSE(record);
                EXPECT_FALSE(shortcut);
                EXPECT_TRUE(Downloaded(file).empty());
                break;
            case End::Installed:
                EXPECT_FALSE(record);
                EXPECT_FALSE(shortcut);
                EXPECT_TRUE(test::WaitFor([&] { return Opened(); }, 10s));
                break;
            case End::Damaged:
                EXPECT_TRUE(record);
                EXPECT_TRUE(shortcut);
                EXPECT_FALSE(std::filesystem::exists(box.Join("downloads/" + file)));
                ASSERT_FALSE(observer.boxes.empty());
                EXPECT_EQ(observer.boxes.back().key, "E_UNCOMPRESS");
                break;
            case End::Waits:
                EXPECT_TRUE(record);
                EXPECT_TRUE(shortcut);
                EXPECT_EQ(Downloaded(file), payload);
                break;
        }
    }

    // Whether a report carrying the cases' address reached the service.
    bool Reported() const {
        Json::StreamWriterBuilder writer;
        for (const ReportRecord& record : Reports()) {
            if (Json::writeString(writer, record.report).find(kMark) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
};

TEST_P(TableTest, TheEventDoesWhatThePlayerExpects) {
    const Cell& cell = GetParam();
    Fire(cell);
    if (HasFatalFailure()) {
        return;
    }
    std::vector<Box> asked;
    for (const SessionBox& shown : observer.boxes) {
        asked.push_back(shown.kind);
    }
    EXPECT_EQ(asked, cell.boxes);
    EXPECT_LE(observer.mostOpen, 1);
    ExpectTheEnd(cell.end);
    if (cell.end == End::Goes && cell.from == Stopping) {
        // The prompt cancelled: back where it was opened, unless the sizes
        // came meanwhile and the download is under way.
        EXPECT_EQ(session->GetState(), cell.event == Sized && rest == Sizing ? Downloading : rest);
    }
    if (!IsNotice(cell.event)) {
        return;
    }
    const bool shown = std::find(observer.shownUrls.begin(), observer.shownUrls.end(),
                                 wxString(kMark)) != observer.shownUrls.end();
    EXPECT_EQ(shown, cell.told != Told::Not);
    // The reports still queued leave as the session ends.
    if (exits == 0) {
        observer.whileOpen = {};
        observer.answers = {wxNO};
        session->Close();
        ASSERT_EQ(exits, 1);
    }
    EXPECT_EQ(Reported(), cell.told == Told::Reported);
}

// The boxes, the end and the notices' fate of the cells that do something.
using T = Told;
const std::vector<Box> kNone;
const std::vector<Box> kPrompt = {Box::StopPrompt};
const std::vector<Box> kKept = {Box::StopPrompt, Box::ShortcutMade};
const std::vector<Box> kFailed = {Box::Failure};
const std::vector<Box> kNoSpace = {Box::DiskFull};
const std::vector<Box> kNoProgram = {Box::NoProgram};

const Cell kActingCells[] = {
    // Before any start, only a start can be reported: nothing else has a key.
    {Idle, Arm, Armed, kNone, End::Goes},
    {Idle, Download, Sizing, kNone, End::Goes},
    {Idle, Close, Exiting, kNone, End::Quit},
    {Idle, StartFailed, Idle, kFailed, End::Goes},
    {Idle, Transfer, Idle, kNone, End::Goes, T::Reported},
    {Idle, PausedNotice, Idle, kNone, End::Goes, T::Shown},
    {Idle, FileDone, Idle, kNone, End::Goes, T::Shown},
    {Idle, Ended, Idle, kNone, End::Goes, T::Shown},
    {Idle, Failure, Idle, kNone, End::Goes, T::Shown},
    {Idle, ExtractNotice, Idle, kNone, End::Goes, T::Shown},

    {Armed, Resume, Downloading, kNone, End::Goes},
    {Armed, Close, Exiting, kNone, End::Loaded},
    {Armed, StartFailed, Armed, kFailed, End::Goes},
    {Armed, Sized, Armed, kNone, End::Goes},
    {Armed, DiskFull, Exiting, kNoSpace, End::Loaded},
    {Armed, Transfer, Armed, kNone, End::Goes, T::Reported},
    {Armed, PausedNotice, Armed, kNone, End::Goes, T::Shown},
    {Armed, FileDone, Armed, kNone, End::Goes, T::Shown},
    {Armed, Ended, Armed, kNone, End::Goes, T::Shown},
    {Armed, Failure, Armed, kNone, End::Goes, T::Shown},
    {Armed, ExtractNotice, Armed, kNone, End::Goes, T::Shown},

    {Sizing, Pause, PausedByUser, kNone, End::Goes},
    {Sizing, Close, Sizing, kPrompt, End::Goes},
    {Sizing, Close, Exiting, kKept, End::Kept, T::Not, wxYES},
    {Sizing, Close, Exiting, kPrompt, End::Discarded, T::Not, wxNO},
    {Sizing, Sized, Downloading, kNone, End::Goes},
    {Sizing, DiskFull, Exiting, kNoSpace, End::Quit},
    {Sizing, Transfer, Sizing, kNone, End::Goes, T::Reported},
    {Sizing, PausedNotice, Sizing, kNone, End::Goes, T::Shown},
    {Sizing, FileDone, Sizing, kNone, End::Goes, T::Shown},
    {Sizing, Ended, Exiting, kFailed, End::Kept, T::Shown},
    {Sizing, Failure, Exiting, kFailed, End::Kept, T::Shown},
    {Sizing, DownloadComplete, Exiting, kNone, End::Installed},
    {Sizing, ExtractNotice, Sizing, kNone, End::Goes, T::Shown},

    {Downloading, Pause, PausedByUser, kNone, End::Goes},
    {Downloading, Close, Downloading, kPrompt, End::Goes},
    {Downloading, Close, Exiting, kKept, End::Kept, T::Not, wxYES},
    {Downloading, Close, Exiting, kPrompt, End::Discarded, T::Not, wxNO},
    {Downloading, Transfer, Downloading, kNone, End::Goes, T::Reported},
    {Downloading, PausedNotice, Downloading, kNone, End::Goes, T::Reported},
    {Downloading, FileDone, Downloading, kNone, End::Goes, T::Reported},
    {Downloading, Ended, Exiting, kFailed, End::Kept, T::Reported},
    {Downloading, Failure, Exiting, kFailed, End::Kept, T::Reported},
    {Downloading, DownloadComplete, Exiting, kNone, End::Installed},
    {Downloading, ExtractNotice, Downloading, kNone, End::Goes, T::Shown},

    {PausedByUser, Resume, ResumedByUser, kNone, End::Goes},
    {PausedByUser, Close, PausedByUser, kPrompt, End::Goes},
    {PausedByUser, Close, Exiting, kKept, End::Kept, T::Not, wxYES},
    {PausedByUser, Close, Exiting, kPrompt, End::Discarded, T::Not, wxNO},
    {PausedByUser, Sized, PausedByUser, kNone, End::Goes},
    {PausedByUser, DiskFull, Exiting, kNoSpace, End::Quit},
    {PausedByUser, Transfer, PausedByUser, kNone, End::Goes, T::Reported},
    {PausedByUser, PausedNotice, PausedByUser, kNone, End::Goes, T::Reported},
    {PausedByUser, FileDone, PausedByUser, kNone, End::Goes, T::Reported},
    {PausedByUser, Ended, Exiting, kFailed, End::Kept, T::Reported},
    {PausedByUser, Failure, Exiting, kFailed, End::Kept, T::Reported},
    {PausedByUser, DownloadComplete, Exiting, kNone, End::Installed},
    {PausedByUser, ExtractNotice, PausedByUser, kNone, End::Goes, T::Shown},
    {PausedByUser, ExtractDone, Exiting, kNone, End::Installed},
    {PausedByUser, ExtractDamaged, Exiting, kFailed, End::Damaged},
    {PausedByUser, ExtractDiskFull, Exiting, kNoSpace, End::Waits},

    {ResumedByUser, Pause, PausedByUser, kNone, End::Goes},
    {ResumedByUser, Close, ResumedByUser, kPrompt, End::Goes},
    {ResumedByUser, Close, Exiting, kKept, End::Kept, T::Not, wxYES},
    {ResumedByUser, Close, Exiting, kPrompt, End::Discarded, T::Not, wxNO},
    {ResumedByUser, Sized, ResumedByUser, kNone, End::Goes},
    {ResumedByUser, DiskFull, Exiting, kNoSpace, End::Quit},
    {ResumedByUser, Transfer, ResumedByUser, kNone, End::Goes, T::Reported},
    {ResumedByUser, PausedNotice, ResumedByUser, kNone, End::Goes, T::Reported},
    {ResumedByUser, FileDone, ResumedByUser, kNone, End::Goes, T::Reported},
    {ResumedByUser, Ended, Exiting, kFailed, End::Kept, T::Reported},
    {ResumedByUser, Failure, Exiting, kFailed, End::Kept, T::Reported},
    {ResumedByUser, DownloadComplete, Exiting, kNone, End::Installed},
    {ResumedByUser, ExtractNotice, ResumedByUser, kNone, End::Goes, T::Shown},
    {ResumedByUser, ExtractDone, Exiting, kNone, End::Installed},
    {ResumedByUser, ExtractDamaged, Exiting, kFailed, End::Damaged},
    {ResumedByUser, ExtractDiskFull, Exiting, kNoSpace, End::Waits},

    // While the prompt is open; then it is answered Cancel, but for its answers.
    {Stopping, StopYes, Exiting, kKept, End::Kept},
    {Stopping, StopNo, Exiting, kPrompt, End::Discarded},
    {Stopping, StopCancel, Downloading, kPrompt, End::Goes},
    {Stopping, Sized, Stopping, kPrompt, End::Goes},
    // The sizes do not fit: told once the prompt is closed, and the end.
    {Stopping, DiskFull, Idle, {Box::StopPrompt, Box::DiskFull}, End::Quit},
    {Stopping, Transfer, Stopping, kPrompt, End::Goes, T::Reported},
    {Stopping, PausedNotice, Stopping, kPrompt, End::Goes, T::Reported},
    {Stopping, FileDone, Stopping, kPrompt, End::Goes, T::Reported},
    // A failure wins over the prompt: told after it, and kept.
    {Stopping, Ended, StopOnError, {Box::StopPrompt, Box::Failure}, End::Kept, T::Reported},
    {Stopping, Failure, StopOnError, {Box::StopPrompt, Box::Failure}, End::Kept, T::Reported},
    // An end that comes meanwhile waits for the answer: Cancel lets it happen.
    {Stopping, DownloadComplete, Stopping, kPrompt, End::Installed},
    {Stopping, ExtractNotice, Stopping, kPrompt, End::Goes, T::Shown},
    {Stopping, ExtractDone, Stopping, kPrompt, End::Installed},
    {Stopping, ExtractDamaged, Stopping, {Box::StopPrompt, Box::Failure}, End::Damaged},
    {Stopping, ExtractDiskFull, Stopping, {Box::StopPrompt, Box::DiskFull}, End::Waits},

    // While the shortcut's box is open, the workers stopped: their last words.
    {StopKeepFiles, Transfer, StopKeepFiles, kKept, End::Kept, T::Reported},
    {StopKeepFiles, PausedNotice, StopKeepFiles, kKept, End::Kept, T::Reported},
    {StopKeepFiles, FileDone, StopKeepFiles, kKept, End::Kept, T::Reported},
    {StopKeepFiles, Ended, StopKeepFiles, kKept, End::Kept, T::Reported},
    {StopKeepFiles, Failure, StopKeepFiles, kKept, End::Kept, T::Reported},
    {StopKeepFiles, ExtractNotice, StopKeepFiles, kKept, End::Kept, T::Shown},

    // While the failure's box is open: its end is told, another is not.
    {StopOnError, Transfer, StopOnError, kFailed, End::Kept, T::Reported},
    {StopOnError, PausedNotice, StopOnError, kFailed, End::Kept, T::Reported},
    {StopOnError, FileDone, StopOnError, kFailed, End::Kept, T::Reported},
    {StopOnError, Ended, StopOnError, kFailed, End::Kept, T::Shown},
    {StopOnError, Failure, StopOnError, kFailed, End::Kept, T::Shown},
    {StopOnError, ExtractNotice, StopOnError, kFailed, End::Kept, T::Shown},

    {Extracting, Pause, PausedByUser, kNone, End::Goes},
    {Extracting, Close, Extracting, kPrompt, End::Goes},
    {Extracting, Close, Exiting, kKept, End::Kept, T::Not, wxYES},
    {Extracting, Close, Exiting, kPrompt, End::Discarded, T::Not, wxNO},
    {Extracting, Transfer, Extracting, kNone, End::Goes, T::Reported},
    {Extracting, PausedNotice, Extracting, kNone, End::Goes, T::Reported},
    {Extracting, FileDone, Extracting, kNone, End::Goes, T::Reported},
    {Extracting, Ended, Extracting, kNone, End::Goes, T::Shown},
    {Extracting, Failure, Extracting, kNone, End::Goes, T::Shown},
    {Extracting, ExtractNotice, Extracting, kNone, End::Goes, T::Shown},
    {Extracting, ExtractDone, Exiting, kNone, End::Installed},
    {Extracting, ExtractDamaged, Exiting, kFailed, End::Damaged},
    {Extracting, ExtractDiskFull, Exiting, kNoSpace, End::Waits},

    // Installed, the folder about to open: only shown, nothing is reported.
    {AllDone, Transfer, AllDone, kNoProgram, End::Installed, T::Shown},
    {AllDone, PausedNotice, AllDone, kNoProgram, End::Installed, T::Shown},
    {AllDone, FileDone, AllDone, kNoProgram, End::Installed, T::Shown},
    {AllDone, Ended, AllDone, kNoProgram, End::Installed, T::Shown},
    {AllDone, Failure, AllDone, kNoProgram, End::Installed, T::Shown},
    {AllDone, ExtractNotice, AllDone, kNoProgram, End::Installed, T::Shown},
};

// The cells where nothing happens: the state stays, no box opens, a notice
// is not shown, and the session goes on (or ends) as it would have.
struct Ignored {
    DownloadState from;
    std::vector<SessionEvent> events;
};

const Ignored kIgnored[] = {
    {Idle,
     {Pause, Resume, StopYes, StopNo, StopCancel, Sized, DiskFull, DownloadComplete, ExtractDone,
      ExtractDamaged, ExtractDiskFull}},
    {Armed,
     {Arm, Download, Pause, StopYes, StopNo, StopCancel, DownloadComplete, ExtractDone,
      ExtractDamaged, ExtractDiskFull}},
    {Sizing,
     {Arm, Download, Resume, StopYes, StopNo, StopCancel, StartFailed, ExtractDone, ExtractDamaged,
      ExtractDiskFull}},
    {Downloading,
     {Arm, Download, Resume, StopYes, StopNo, StopCancel, StartFailed, Sized, DiskFull, ExtractDone,
      ExtractDamaged, ExtractDiskFull}},
    {PausedByUser, {Arm, Download, Pause, StopYes, StopNo, StopCancel, StartFailed}},
    {ResumedByUser, {Arm, Download, Resume, StopYes, StopNo, StopCancel, StartFailed}},
    {Stopping, {Arm, Download, Pause, Resume, Close, StartFailed}},
    {StopKeepFiles,
     {Arm, Download, Pause, Resume, Close, StopYes, StopNo, StopCancel, StartFailed, Sized,
      DiskFull, DownloadComplete, ExtractDone, ExtractDamaged, ExtractDiskFull}},
    {StopOnError,
     {Arm, Download, Pause, Resume, Close, StopYes, StopNo, StopCancel, StartFailed, Sized,
      DiskFull, DownloadComplete, ExtractDone, ExtractDamaged, ExtractDiskFull}},
    {Extracting,
     {Arm, Download, Resume, StopYes, StopNo, StopCancel, StartFailed, Sized, DiskFull,
      DownloadComplete}},
    {AllDone,
     {Arm, Download, Pause, Resume, Close, StopYes, StopNo, StopCancel, StartFailed, Sized,
      DiskFull, DownloadComplete, ExtractDone, ExtractDamaged, ExtractDiskFull}},
    {Exiting,
     {Arm,
      Download,
      Pause,
      Resume,
      Close,
      StopYes,
      StopNo,
      StopCancel,
      StartFailed,
      Sized,
      DiskFull,
      Transfer,
      PausedNotice,
      FileDone,
      Ended,
      Failure,
      DownloadComplete,
      ExtractNotice,
      ExtractDone,
      ExtractDamaged,
      ExtractDiskFull}},
};

std::vector<Cell> AllCells() {
    std::vector<Cell> cells(std::begin(kActingCells), std::end(kActingCells));
    for (const Ignored& row : kIgnored) {
        // Where the state is held by a box, the session goes on from it as it
        // would have without the event.
        std::vector<Box> boxes;
        End end = End::Goes;
        switch (row.from) {
            case Stopping:
                boxes = kPrompt;
                break;
            case StopKeepFiles:
                boxes = kKept;
                end = End::Kept;
                break;
            case StopOnError:
                boxes = kFailed;
                end = End::Kept;
                break;
            case AllDone:
                boxes = kNoProgram;
                end = End::Installed;
                break;
            case Exiting:
                end = End::Quit;
                break;
            default:
                break;
        }
        for (const SessionEvent event : row.events) {
            cells.push_back({row.from, event, row.from, boxes, end});
        }
    }
    return cells;
}

INSTANTIATE_TEST_SUITE_P(Cells, TableTest, testing::ValuesIn(AllCells()),
                         [](const testing::TestParamInfo<Cell>& info) {
                             return NameOf(info.param);
                         });

// Events that come while the stop prompt is open: they wait for no box, and
// a second box waits for the first.
TEST_F(TableTest, AFailureUnderThePromptIsToldAfterItAndWins) {
    Rest(Downloading, Via::Downloading, Failure);
    observer.whileOpen = [&](const SessionBox& open) {
        if (open.kind == Box::StopPrompt) {
            EXPECT_EQ(session->GetState(), Stopping);
            Deliver(Failure);
            session->Close();  // the prompt is open: not taken
            session->Pause();
            EXPECT_EQ(session->GetState(), StopOnError);
        }
    };
    observer.answers = {wxYES};
    Deliver(Close);
    EXPECT_EQ(session->GetState(), Exiting);
    ASSERT_EQ(observer.boxes.size(), 2u);
    EXPECT_EQ(observer.boxes[1].kind, Box::Failure);
    EXPECT_LE(observer.mostOpen, 1);
    EXPECT_EQ(exits, 1);
    EXPECT_TRUE(std::filesystem::exists(RecordFile()));
}

TEST_F(TableTest, ACompleteDownloadUnderThePromptIsHandedOverOnCancel) {
    Rest(Downloading, Via::Downloading, DownloadComplete);
    observer.whileOpen = [&](const SessionBox& open) {
        if (open.kind == Box::StopPrompt) {
            Deliver(DownloadComplete);
            EXPECT_EQ(session->GetState(), Stopping);
        }
    };
    observer.answers = {wxCANCEL};
    Deliver(Close);
    // Nothing to extract: the game (here the folder) is started and the session ends.
    EXPECT_EQ(session->GetState(), Exiting);
    EXPECT_EQ(exits, 1);
    EXPECT_FALSE(std::filesystem::exists(RecordFile()));
}

}  // namespace
