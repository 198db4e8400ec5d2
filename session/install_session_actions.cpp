// The session's actions: one function for each of the table's actions.
#include "session/install_session.h"

#include "config/game_config.h"
#include "config/resumer_info.h"
#include "download/download_thread.h"
#include "download/thread.h"
#include "kiln/log/logger.h"
#include "report/report_worker.h"

namespace {

// DoReturn restarts the workers only for these states, so a prompt cancelled from PausedByUser or
// Armed leaves them paused.
bool Running(DownloadState state) {
    return state == DownloadState::Sizing || state == DownloadState::Downloading ||
           state == DownloadState::ResumedByUser || state == DownloadState::Extracting;
}

}  // namespace

// The observer sees each status that gets past the first check; report and the repeat check below
// limit only what reaches the report queue.
void InstallSession::DoShow(const Status& status, bool report) {
    if (status.kind == StatusKind::None && status.url.empty()) {
        return;  // nothing to show (an event the session made itself)
    }
    if (observer != nullptr) {
        observer->OnStatus(status);
    }
    if (status.kind == StatusKind::Started || status.kind == StatusKind::Resumed) {
        failureReported = false;
    }
    // One end per failure: the worker's Ended after its Error is not another.
    if (!report || (status.kind == StatusKind::Ended && failureReported)) {
        return;
    }
    // Set only for a reported Error. Error then Ended gives one report, while Started then Ended
    // gives two.
    failureReported = failureReported || status.kind == StatusKind::Error;
    reports->Report(status);
}

void InstallSession::DoArm() {
    folder = resume->GetDownloadDir();
    resume->SetDownloadDir(folder);
    RebuildItems();
    // Set before the start, so that a StartFailed is looked up from Armed.
    SetState(DownloadState::Armed);
    // A worker that cannot start now is tried again by the resume button.
    if (!StartDownloadWorker()) {
        Dispatch(SessionEvent::StartFailed);
    }
}

void InstallSession::DoStart() {
    resume->SetDownloadDir(folder);
    RebuildItems();
    if (!StartDownloadWorker()) {
        // Return after the dispatch, or Sizing would overwrite the state the failure's action has
        // set.
        Dispatch(SessionEvent::StartFailed);
        return;
    }
    SetState(DownloadState::Sizing);
}

// Without a live worker a new one starts and sizes the items again; they are not rebuilt, so their
// done bytes stay. A worker that has told its sizes is released at once. One still asking just
// moves the state to Sizing, and DoRelease lets it go later.
void InstallSession::DoGo() {
    if (!WorkerAlive()) {
        if (!StartDownloadWorker()) {
            Dispatch(SessionEvent::StartFailed);
            return;
        }
    } else if (sized) {
        Threader(&downloadThread, &threadGuard).Release();
        SetState(DownloadState::Downloading);
        return;
    }
    SetState(DownloadState::Sizing);
}

void InstallSession::DoPause() {
    PauseWorkers();
    SetState(DownloadState::PausedByUser);
}

void InstallSession::DoResume() {
    ResumeWorkers();
    // Resume only undoes the pause; a worker holding at the size gate also needs Release, but not
    // before its sizes are known to fit.
    if (sized) {
        Threader(&downloadThread, &threadGuard).Release();
    }
    SetState(DownloadState::ResumedByUser);
}

void InstallSession::DoPrompt() {
    // Taken before Stopping replaces it, as DoReturn goes back to this state.
    beforeStop = state;
    held.reset();
    // Nothing moves while the player decides.
    PauseWorkers();
    SetState(DownloadState::Stopping);
    const int answer = observer != nullptr
                           ? observer->Ask({SessionBox::Kind::StopPrompt, "S_ARE_YOU_SURE_MESSAGE"})
                           : wxCANCEL;
    // Any answer but yes or no counts as cancel, as does having no observer, so nothing is stopped
    // or deleted without a choice.
    Dispatch(answer == wxYES  ? SessionEvent::StopYes
             : answer == wxNO ? SessionEvent::StopNo
                              : SessionEvent::StopCancel);
}

void InstallSession::DoReturn() {
    // Sizes that came while the player decided end the sizing.
    const DownloadState back =
        beforeStop == DownloadState::Sizing && sized ? DownloadState::Downloading : beforeStop;
    SetState(back);
    if (Running(back)) {
        ResumeWorkers();
        if (sized) {
            Threader(&downloadThread, &threadGuard).Release();
        }
    }
    if (held) {
        // Copied out and cleared before the dispatch, because the action may open a new prompt
        // that uses held again. The state is already restored, so the event is looked up as if no
        // prompt had been open.
        const auto [event, status] = *held;
        held.reset();
        Dispatch(event, status);
    }
}

void InstallSession::DoKeep() {
    if (held && held->first == SessionEvent::ExtractDone) {
        DoFinish();  // installed meanwhile: nothing is left to keep
        return;
    }
    SetState(DownloadState::StopKeepFiles);
    // Stopped before recording: while a worker lives, RecordResume writes no record and only adds
    // the shortcut.
    StopWorkers();
    RecordResume();
    Tell({SessionBox::Kind::ShortcutMade, "S_ARE_YOU_SURE_MESSAGE_YES"}, [this] { Exit(); });
}

void InstallSession::DoDiscard() {
    if (held && held->first == SessionEvent::ExtractDone) {
        DoFinish();
        return;
    }
    SetState(DownloadState::StopDeleteFiles);
    // The stop comes first, since a running worker's checkpoint could write the record again after
    // its deletion.
    StopWorkers();
    DeleteRecord();
    DeleteDownloadedFiles();
    Exit();
}

// Neither saves nor deletes the record, so what the last checkpoint wrote stays.
void InstallSession::DoQuit() {
    StopWorkers();
    Exit();
}

void InstallSession::DoRelease() {
    sized = true;
    Threader(&downloadThread, &threadGuard).Release();
    // Sizes can also arrive while paused or during the prompt; then only sized changes, and
    // DoResume or DoReturn releases again.
    if (state == DownloadState::Sizing) {
        SetState(DownloadState::Downloading);
    }
}

void InstallSession::DoNoSpace() {
    // Nothing was written: the program ends as before any start.
    Threader(&downloadThread, &threadGuard).Stop();
    SetState(DownloadState::Idle);
    Tell({SessionBox::Kind::DiskFull, "E_DISKFULL"}, [this] {
        StopWorkers();
        Exit();
    });
}

void InstallSession::DoFail(const Status& status) {
    if (status.kind != StatusKind::None) {
        DoShow(status, true);
    }
    SetState(DownloadState::StopOnError);
    // Only an Error's own key is shown; an Ended that carries a key still gives E_UNEXPECTED.
    const wxString key = status.kind == StatusKind::Error && !status.failureKey.empty()
                             ? status.failureKey
                             : "E_UNEXPECTED";
    Tell({SessionBox::Kind::Failure, key}, [this] {
        StopWorkers();
        RecordResume();
        Exit();
    });
}

void InstallSession::DoHandOver() {
    SetState(DownloadState::DownloadDone);
    Decide(Outcome::DownloadFinished, true);
    targets = config->UncompressTargets(resume->GetDownloadDir());
    if (targets.empty()) {
        DoFinish();
        return;
    }
    if (!StartExtractWorker()) {
        Dispatch(SessionEvent::StartFailed);
        return;
    }
    SetState(DownloadState::Extracting);
}

void InstallSession::DoFinish() {
    SetState(DownloadState::AllDone);
    StopWorkers();
    DeleteRecord();
    RecordInstall();
    // Hidden before the game starts; the Hide inside Exit then does nothing. Exit follows even
    // when StartGame returns false.
    Hide();
    StartGame();
    Exit();
}

void InstallSession::DoDamaged(const Status& status) {
    SetState(DownloadState::StopOnError);
    Decide(Outcome::ExtractionEnded, false, status.failureKey);
    StopWorkers();
    // Must precede RecordResume: it sets the done bytes of items whose files are gone to 0, and
    // the record has to carry that. A deleted piece with 500 of 500 bytes done is saved as 0 done.
    ForgetDamagedArchives();
    RecordResume();
    Tell({SessionBox::Kind::Failure, "E_UNCOMPRESS"}, [this] { Exit(); });
}

void InstallSession::DoExtractFull() {
    // The archives wait for space: the next start extracts them again.
    SetState(DownloadState::StopOnError);
    Decide(Outcome::ExtractionEnded, false, "E_DISKFULL");
    StopWorkers();
    RecordResume();
    Tell({SessionBox::Kind::DiskFull, "E_DISKFULL"}, [this] { Exit(); });
}
