// The session's events: the notices, the boxes and the one dispatch through the table.
#include "session/install_session.h"

#include "config/game_config.h"
#include "config/resumer_info.h"
#include "download/download_item.h"
#include "download/download_thread.h"
#include "download/thread.h"
#include "download/uncompress_thread.h"
#include "download/worker_events.h"
#include "report/report_worker.h"
#include "report/seed_exchange.h"

// The initialiser reads this->settings because the parameter of that name has already been moved
// from; settings must therefore be declared before reports in the class. The throttle is
// multiplied by 1000 for the exchange, so a Milisecond of 20 becomes 20000. config is dereferenced
// here and must not be null.
InstallSession::InstallSession(GameConfig* config, ResumerInfo* resume, SessionSettings settings)
    : config(config),
      resume(resume),
      settings(std::move(settings)),
      reports(std::make_unique<ReportWorker>(std::make_unique<SeedExchange>(
          config->GetSeeds(), config->GetClientInfo(),
          config->GetThrowSettings().Milisecond * 1000L, this->settings.reportKeys))),
      inbox([this](int id, const Status& status) { OnNotice(id, status); }) {
    // Queued before any report can be. As the worker keeps the order, the key is imported before
    // the first report is encrypted, and the constructor does not wait for it.
    reports->Post([](SeedExchange& seeds) { seeds.ImportReportKey(); });
}

InstallSession::~InstallSession() {
    // Only tests get here; the program ends inside Exit.
    state = DownloadState::Exiting;
    // The workers stop while the report worker still exists. Resetting it afterwards drops the
    // reports still queued and waits for the one in flight.
    StopWorkers();
    reports.reset();
}

bool InstallSession::WorkerAlive() {
    // Both pointers are read under one lock, so the answer fits a single moment. It can be out of
    // date as soon as the lock is released.
    wxCriticalSectionLocker lock(threadGuard);
    return downloadThread != nullptr || extractThread != nullptr;
}

void InstallSession::Shown() {
    if (resume->loaded) {
        Dispatch(SessionEvent::Arm);
    }
}

void InstallSession::Download(const wxString& chosen) {
    // The folder is taken only while idle. A press in a later state still goes to the table but
    // cannot move a download that has begun.
    if (state == DownloadState::Idle) {
        folder = chosen;
    }
    Dispatch(SessionEvent::Download);
}

void InstallSession::Pause() {
    Dispatch(SessionEvent::Pause);
}

void InstallSession::Resume() {
    Dispatch(SessionEvent::Resume);
}

void InstallSession::Close() {
    // A box is open (the stop prompt among them): its answer comes first.
    if (openBoxes == 0) {
        Dispatch(SessionEvent::Close);
    }
}

void InstallSession::BoxOpened() {
    ++openBoxes;
}

void InstallSession::BoxClosed() {
    // Only the close that brings the count to zero shows waiting boxes: with two open, the first
    // close leaves one and runs nothing. A close without a matching open is ignored.
    if (openBoxes > 0 && --openBoxes == 0) {
        RunWaitingBox();
    }
}

void InstallSession::Tell(SessionBox box, std::function<void()> then) {
    waitingBoxes.emplace_back(std::move(box), std::move(then));
    // A follow-up may call Tell while RunWaitingBox is still looping. If another box already
    // waits, the size is 2 here and that loop shows both in order, so the new one does not jump
    // ahead.
    if (openBoxes == 0 && waitingBoxes.size() == 1) {
        RunWaitingBox();
    }
}

void InstallSession::RunWaitingBox() {
    while (openBoxes == 0 && !waitingBoxes.empty()) {
        auto [box, then] = std::move(waitingBoxes.front());
        // Removed before it is shown, because Ask may lead back into this method through BoxClosed
        // and the same box must not appear twice.
        waitingBoxes.pop_front();
        if (observer != nullptr) {
            observer->Ask(box);
        }
        // The follow-up runs even without an observer, so a step that hangs on a box is not lost
        // when nobody can show it.
        if (then) {
            then();
        }
    }
}

void InstallSession::SetState(DownloadState next) {
    if (next == state) {
        return;
    }
    // Stored before the observer is told, so anything it asks of the session in return meets the
    // new state.
    state = next;
    if (observer != nullptr) {
        observer->OnStateChanged(state);
    }
}

// Translates a worker's notice into a session event. The notice id decides first; ids without a
// case of their own are judged by the status kind, and kinds not listed there remain Transfer.
void InstallSession::OnNotice(int id, const Status& status) {
    SessionEvent event = SessionEvent::Transfer;
    switch (id) {
        case ID_DOWNLOAD_SIZED:
            // Only the bytes still missing count: 1000 in total with 400 done needs 600. An
            // unknown total, or one not above the done bytes, gives 0, which also keeps the
            // unsigned subtraction from wrapping. The cap keeps the cast from turning negative.
            bytesNeeded = static_cast<int64_t>(std::min<uint64_t>(
                status.totalBytes == kUnknownBytes || status.totalBytes <= status.doneBytes
                    ? 0
                    : status.totalBytes - status.doneBytes,
                INT64_MAX));
            if (observer != nullptr) {
                observer->OnSized(status.totalBytes, status.doneBytes);
            }
            event = FitsOnDisk() ? SessionEvent::Sized : SessionEvent::DiskFull;
            break;
        case ID_DOWNLOAD_COMPLETE:
            event = SessionEvent::DownloadComplete;
            break;
        case ID_EXTRACT_STATUS:
        case ID_EXTRACT_STOPPED:
            event = SessionEvent::ExtractNotice;
            break;
        case ID_EXTRACT_COMPLETE:
            // An empty failure key means success, and E_DISKFULL has its own event. Any other key
            // is treated as damage.
            event = status.failureKey.empty()           ? SessionEvent::ExtractDone
                    : status.failureKey == "E_DISKFULL" ? SessionEvent::ExtractDiskFull
                                                        : SessionEvent::ExtractDamaged;
            break;
        default:
            switch (status.kind) {
                case StatusKind::Paused:
                    event = SessionEvent::PausedNotice;
                    break;
                case StatusKind::FileDone:
                    event = SessionEvent::FileDone;
                    break;
                case StatusKind::Ended:
                    event = SessionEvent::Ended;
                    break;
                case StatusKind::Error:
                    event = SessionEvent::Failure;
                    break;
                default:
                    break;
            }
            break;
    }
    Dispatch(event, status);
}

void InstallSession::Dispatch(SessionEvent event, const Status& status) {
    // The action is looked up from the state at this moment, so the same event can lead to
    // different steps before and after a state change.
    Act(ActionFor(state, event), event, status);
}

// Carries out the action the table chose. Most cases need no event; Hold is the one that uses it.
void InstallSession::Act(SessionAction action, SessionEvent event, const Status& status) {
    switch (action) {
        case SessionAction::Ignore:
            break;
        case SessionAction::Show:
            DoShow(status, true);
            break;
        case SessionAction::ShowOnly:
            DoShow(status, false);
            break;
        case SessionAction::Arm:
            DoArm();
            break;
        case SessionAction::Start:
            DoStart();
            break;
        case SessionAction::Go:
            DoGo();
            break;
        case SessionAction::Pause:
            DoPause();
            break;
        case SessionAction::Resume:
            DoResume();
            break;
        case SessionAction::Prompt:
            DoPrompt();
            break;
        case SessionAction::Keep:
            DoKeep();
            break;
        case SessionAction::Discard:
            DoDiscard();
            break;
        case SessionAction::Return:
            DoReturn();
            break;
        case SessionAction::Hold:
            // Stores the event together with its status and does nothing else with them now.
            held.emplace(event, status);
            break;
        case SessionAction::Quit:
            DoQuit();
            break;
        case SessionAction::Release:
            DoRelease();
            break;
        case SessionAction::NoteSized:
            sized = true;
            break;
        case SessionAction::NoSpace:
            DoNoSpace();
            break;
        case SessionAction::StartRefused:
            // Goes through Tell, so the message waits its turn if another box is open.
            Tell({SessionBox::Kind::Failure, wxS("E_UNEXPECTED")});
            break;
        case SessionAction::Fail:
            DoFail(status);
            break;
        case SessionAction::HandOver:
            DoShow(status, false);
            DoHandOver();
            break;
        case SessionAction::Finish:
            DoShow(status, false);
            // The outcome is settled after the last status is shown and before DoFinish runs. No
            // other case here calls Decide directly.
            Decide(Outcome::ExtractionEnded, true);
            DoFinish();
            break;
        case SessionAction::Damaged:
            DoShow(status, false);
            DoDamaged(status);
            break;
        case SessionAction::ExtractFull:
            DoShow(status, false);
            DoExtractFull();
            break;
    }
}
