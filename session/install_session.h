// One download's whole life, from the start to the installed game, headless.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <wx/string.h>
#include <wx/thread.h>

#include "download/status.h"
#include "platform/sha256.h"
#include "report/report_messages.h"
#include "report/report_types.h"
#include "session/download_state.h"
#include "session/notice_inbox.h"
#include "session/session_observer.h"
#include "session/session_table.h"

class GameConfig;
class ResumerInfo;
class ReportWorker;
class DownloadItem;
class DownloadThread;
class UncompressThread;

// What the application hands the session besides the documents.
struct SessionSettings {
    // Where the resume record is written and deleted.
    wxString resumeFilePath;
    // The program's command-line arguments after its name, copied into the
    // resume shortcut.
    std::vector<wxString> arguments;
    // The installation's instance key: the resume shortcut carries it, and
    // only shortcuts carrying it are replaced or removed.
    wxString instanceKey;
    // The document the download worker fetches to tell a stalled server from a
    // lost connection.
    wxString probeUrl;
    // The material agreed with the report service.
    ReportKeys reportKeys;
    // The label text of the extraction ("S_UNCOMPRESSING" in the language).
    wxString uncompressingText;
    // Lets go of the single-instance guard as the program ends; may be empty.
    std::function<void()> releaseGuard;
    // Ends the process with the status. Empty: flush the log and _exit, so the
    // toolkit's teardown never runs.
    std::function<void(int)> exitProcess;
    // Where the install record is kept (UTF-8; empty: none is) and the
    // manifest the configuration names (empty: none), recorded once the
    // archives are extracted (install/install_record.h).
    std::string installDataFolder;
    std::string manifestBytes;
    // The SHA-256 of each piece, by file name, from that manifest: a piece
    // that does not match is fetched once more, then the download fails.
    std::map<wxString, Sha256Digest> pieceSha256;
};

// Owns the download's items, the download and extraction workers and their
// guard, the size gate, the resume record's and the shortcut's lifecycle, the
// hand-over to extraction, the targets, the report queue and the state. It
// knows no window: the observer shows what happens and asks the player.
//
// Threads: everything here runs on the GUI thread (the one that created the
// session and runs the event loop). The workers only queue notices to the
// session's inbox. Every event goes through one state table (session_table.h,
// ActionFor) to one action.
//
// The workers, as the session uses them (download/thread.h has the detail):
// - DownloadThread(items, sink, owner, guard, probeUrl, checkpoint): asks each
//   unsized item's size, queues ID_DOWNLOAD_SIZED and holds until
//   Threader::Release (or Stop); then fetches the items and queues
//   ID_DOWNLOAD_STATUS (Started, Resumed, Progress, Paused, FileDone, Error),
//   ID_DOWNLOAD_END (Ended) and ID_DOWNLOAD_COMPLETE. The checkpoint runs on
//   the worker whenever the items are consistent on disk.
// - UncompressThread(targets, ...): queues ID_EXTRACT_STATUS,
//   ID_EXTRACT_STOPPED and ID_EXTRACT_COMPLETE (message: empty, "E_DISKFULL",
//   "E_UNEXPECTED" or "E_UNSUPPORTED").
// - Threader Run, Pause, Resume, Release, Stop and WaitForEnd on either.
//
// Outcomes (download finished, extraction ended, game started) are decided in
// one place, Outcome(); reports of them go there, through the report queue.
class InstallSession {
  public:
    // config and resume are not owned and must outlive the session; observer
    // too (SetObserver may give it later, before any event).
    InstallSession(GameConfig* config, ResumerInfo* resume, SessionSettings settings);
    // Stops a worker that still runs, so that it never reports to a freed sink.
    ~InstallSession();
    InstallSession(const InstallSession&) = delete;
    InstallSession& operator=(const InstallSession&) = delete;

    void SetObserver(SessionObserver* observer) { this->observer = observer; }

    // The player's and the window's events, GUI thread.
    // The window was shown; with a resume record loaded the worker starts
    // asking the sizes and waits for Resume.
    void Shown();
    // The download button, once the window has validated folder (and the
    // player has answered about existing files).
    void Download(const wxString& folder);
    void Pause();
    void Resume();
    // The close button or the window manager's close request.
    void Close();
    // The observer opened or closed a box (its own ones too): while one is
    // open the session opens none, and a close request is not taken.
    void BoxOpened();
    void BoxClosed();
    // The Play button of a game installed in folder: starts it and ends the
    // program. False, with nothing ended, when a program did not start.
    bool Play(const wxString& folder);
    // What a verification, repair or update of the installed game came to
    // (status from 70 on), to the outcome seed through the report queue.
    void ReportInstalled(OutcomeStatus status, const std::string& message);

    DownloadState GetState() const { return state; }
    const wxString& Folder() const { return folder; }
    // Bytes still to download, as far as the sizes are known.
    int64_t BytesNeeded() const { return bytesNeeded; }
    bool WorkerAlive();
    // Where the workers queue their notices (any thread), and the hand-over
    // of those that have arrived (GUI thread; the event loop does it too).
    wxEvtHandler* Sink() { return &inbox; }
    void DrainNotices() { inbox.Drain(); }

    // One event, as the table says; public for the tests of the table.
    void Dispatch(SessionEvent event, const Status& status = Status());

  private:
    friend class InstallSessionProbe;

    void OnNotice(int id, const Status& status);
    void Act(SessionAction action, SessionEvent event, const Status& status);
    void SetState(DownloadState next);
    // Shows box now, or once the open box has closed; then runs then.
    void Tell(SessionBox box, std::function<void()> then = {});
    void RunWaitingBox();

    // The actions (install_session_actions.cpp).
    void DoShow(const Status& status, bool report);
    void DoArm();
    void DoStart();
    void DoGo();
    void DoPause();
    void DoResume();
    void DoPrompt();
    void DoKeep();
    void DoDiscard();
    void DoReturn();
    void DoQuit();
    void DoRelease();
    void DoNoSpace();
    void DoFail(const Status& status);
    void DoHandOver();
    void DoFinish();
    void DoDamaged(const Status& status);
    void DoExtractFull();

    // The workers (install_session_workers.cpp).
    void RebuildItems();
    bool StartDownloadWorker();
    bool StartExtractWorker();
    void PauseWorkers();
    void ResumeWorkers();
    // Asks both workers to stop, waits a little, then takes what they said
    // last; false when one is still running.
    bool StopWorkers();
    // Free space for bytesNeeded in the folder.
    bool FitsOnDisk() const;

    // The record and the shortcut (install_session_record.cpp).
    std::function<void()> MakeCheckpoint();
    void RecordResume();
    void DeleteRecord();
    void DeleteDownloadedFiles();
    // Deletes the archives an extraction left behind (damaged ones), so that
    // the next start fetches them again.
    void ForgetDamagedArchives();
    void MakeShortcut();
    wxString ShortcutName() const;

    // The end (install_session_exit.cpp).
    // Each is reported to the outcome seed, but FolderOpened (no game to start).
    enum class Outcome { DownloadFinished, ExtractionEnded, GameStarted, FolderOpened };
    void Decide(Outcome outcome, bool success, const wxString& key = wxString());
    // False when a target could not be started.
    bool StartGame();
    void RecordInstall();
    void Hide();
    void Exit();

    GameConfig* config;
    ResumerInfo* resume;
    SessionSettings settings;
    SessionObserver* observer = nullptr;
    std::unique_ptr<ReportWorker> reports;
    NoticeInbox inbox;

    DownloadState state = DownloadState::Idle;
    // The state the stop prompt returns to on Cancel.
    DownloadState beforeStop = DownloadState::Idle;
    // A worker's end that came while the prompt was open.
    std::optional<std::pair<SessionEvent, Status>> held;
    // The download worker has told the sizes and they fit.
    bool sized = false;
    // The download worker's failure was reported: its end is not again.
    bool failureReported = false;
    // The game's start was reported (a game may have several programs).
    bool gameReported = false;
    int64_t bytesNeeded = 0;
    wxString folder;
    int openBoxes = 0;
    std::deque<std::pair<SessionBox, std::function<void()>>> waitingBoxes;
    bool hidden = false;

    std::vector<std::shared_ptr<DownloadItem>> items;
    std::vector<wxString> targets;
    DownloadThread* downloadThread = nullptr;
    UncompressThread* extractThread = nullptr;
    wxCriticalSection threadGuard;
};
