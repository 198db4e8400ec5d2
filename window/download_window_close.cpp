// Stopping, closing and finishing: every way out ends the process here.
#include "window/download_window.h"

#include <unistd.h>
#include <cstdio>

#include <wx/filefn.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/webview.h>

#include "config/game_config.h"
#include "config/resumer_info.h"
#include "controls/regular_window.h"
#include "download/download_item.h"
#include "kiln/log/logger.h"
#include "platform/confined_path.h"
#include "platform/process_start.h"
#include "report/report_worker.h"
#include "window/shortcut.h"

namespace {

// Ends the download and the process, with state deciding what is cleaned up on the way.
// ConfirmStop turns the player's answer into a state and closes mainFrame; the close event brings
// control to OnClose, which does the work for that state and calls Terminate. Terminate sets
// Exiting and closes once more, so a second OnClose, nested in the first, reaches EndProcess. Each
// clean-up asks the workers to stop before it touches the files or the resume record they use.
constexpr std::chrono::milliseconds kReportDrainWait(1000);

}  // namespace

// With forced set there is no prompt: the state becomes StopOnError, for which OnClose keeps what
// a later resume needs. An Idle window closes at once either way.
void DownloadWindow::ConfirmStop(bool forced) {
    try {
        if (state == DownloadState::Idle) {
            CloseMainFrame();
            return;
        }
        // A running download holds still while the player decides.
        const bool running =
            state == DownloadState::Downloading || state == DownloadState::ResumedByUser;
        if (running && !forced) {
            PauseWorkers();
        }
        if (forced) {
            state = DownloadState::StopOnError;
            CloseMainFrame();
            return;
        }
        const int answer = Message(wxS("S_ARE_YOU_SURE_MESSAGE"), wxS("Stop"),
                                   wxYES_NO | wxCANCEL | wxICON_WARNING);
        if (state == DownloadState::Exiting || state == DownloadState::StopOnError) {
            return;  // ended meanwhile (a failure handled once the box closed)
        }
        // Yes keeps the files for a later resume and No deletes them; any other answer, such as
        // Cancel, goes back to the download.
        if (answer == wxYES) {
            state = DownloadState::StopKeepFiles;
        } else if (answer == wxNO) {
            state = DownloadState::StopDeleteFiles;
        } else {
            // Only a download that this prompt paused is set going again. One the player had
            // paused before stays paused.
            if (running) {
                ResumeWorkers();
            }
            return;
        }
        CloseMainFrame();
    } catch (...) {
    }
}

// The event is not skipped, so wxWidgets' own close handler, which would destroy the frame, does
// not run. That is why the window simply stays when the player cancels.
void DownloadWindow::OnClose(wxCloseEvent&) {
    try {
        switch (state) {
            case DownloadState::Idle:
                StopWorkers();  // one that only asked the sizes
                DropWebView();
                Terminate();
                break;
            // The close button's rules: a download in any of its running
            // states, or an extraction, is never given up without the prompt.
            case DownloadState::Downloading:
            case DownloadState::PausedByUser:
            case DownloadState::ResumedByUser:
            case DownloadState::Extracting:
                // While a box is open the request is dropped, so prompts do not pile up.
                if (openBoxes == 0) {
                    ConfirmStop(false);
                }
                break;
            case DownloadState::StopKeepFiles:
                KeepForLater();
                DropWebView();
                Message(wxS("S_ARE_YOU_SURE_MESSAGE_YES"), wxS("Shortcut Created"),
                        wxOK | wxICON_INFORMATION);
                Terminate();
                break;
            case DownloadState::StopDeleteFiles:
                // The stop comes before the deletions, because a running worker writes both the
                // files and the record.
                StopWorkers();
                DropWebView();
                DeleteResumeFile();
                DeleteDownloadedFiles();
                Terminate();
                break;
            case DownloadState::StopOnError:
                KeepForLater();
                DropWebView();
                Terminate();
                break;
            case DownloadState::Exiting:
                EndProcess();
                break;
            // DownloadDone and AllDone end here: the resume record and shortcut go, the downloaded
            // files stay.
            default:
                StopWorkers();
                DropWebView();
                DeleteResumeFile();
                Terminate();
                break;
        }
    } catch (...) {
    }
}

void DownloadWindow::KeepForLater() {
    if (StopWorkers()) {
        RecordResume(items, *resume, settings.resumeFilePath);
    } else {
        // The items are still the worker's; the record it keeps while it runs
        // stays, and only the shortcut is added.
        MakeResumeShortcut();
    }
}

void DownloadWindow::MakeResumeShortcut() {
    CreateShortcut(settings.instanceKey, ShortcutName(), settings.arguments,
                   config->GetWindow().title);
}

// Items are matched to entries by url, and an entry without an item keeps its old numbers. A
// failed save is only logged, and the shortcut is made all the same.
void DownloadWindow::RecordResume(const std::vector<std::shared_ptr<DownloadItem>>& done,
                                  ResumerInfo& record, const wxString& path) {
    for (const std::shared_ptr<DownloadItem>& item : done) {
        if (ResumeEntry* entry = record.FindEntry(item->url())) {
            entry->file_size = RecordedSize(item->totalBytes());
            entry->downloaded_size = item->doneBytes();
        }
    }
    if (!SaveResumeFile(record, path)) {
        Logger::WarnLog(wxS("Fail to record resume information"));
    }
    MakeResumeShortcut();
}

void DownloadWindow::RunExecuteActions() {
    const wxString folder = resume->GetDownloadDir();
    const std::vector<wxString> targets = config->ExecuteTargets(folder);
    // Without targets the folder is opened instead, and the loop below has nothing to do.
    if (targets.empty()) {
        OpenFolder(folder);
    }
    for (const wxString& target : targets) {
        // A target outside the folder is logged and passed over; the remaining ones are still
        // started.
        if (!IsInsideFolder(folder, target)) {
            Logger::ErrorLog(wxS("Refused to start a program outside the download folder : ") +
                             target);
            continue;
        }
        StartProgram(target);
    }
    CloseMainFrame();
}

void DownloadWindow::Terminate() {
    state = DownloadState::Exiting;
    CloseMainFrame();
}

// Without mainFrame the same two passes are made by direct calls: OnClose does the clean-up,
// Terminate sets Exiting and comes back here, and this time EndProcess is called.
void DownloadWindow::CloseMainFrame() {
    if (mainFrame != nullptr) {
        mainFrame->Close();
    } else if (state == DownloadState::Exiting) {
        EndProcess();
    } else {
        // Without a window there is nothing to close; finish the way a close would.
        wxCloseEvent event(wxEVT_CLOSE_WINDOW);
        OnClose(event);
    }
}

void DownloadWindow::DropWebView() {
    if (webView != nullptr) {
        webView->Destroy();
        // Cleared so that a second call does nothing; Destroy must not be called on the same
        // control twice.
        webView = nullptr;
    }
}

void DownloadWindow::DeleteResumeFile() {
    // An empty path means that no record is kept. The shortcut is removed in either case.
    if (!settings.resumeFilePath.empty() && wxFileExists(settings.resumeFilePath)) {
        wxRemoveFile(settings.resumeFilePath);
    }
    RemoveShortcut(settings.instanceKey, ShortcutName(), config->GetWindow().title);
}

// Removes just the files that the record's entries map to; the folder and anything else in it
// stay.
void DownloadWindow::DeleteDownloadedFiles() {
    for (const ResumeEntry& entry : resume->GetEntries()) {
        const std::optional<wxString> file = LocalFileOf(entry);
        if (file && wxFileExists(*file) && !wxRemoveFile(*file)) {
            Logger::WarnLog(wxS("Cleanup : Fail to delete file ") + *file);
        }
    }
}

wxString DownloadWindow::ShortcutName() const {
    const CtrlEntry* entry = config->GetWindow().FindCtrl(wxS("resumer_name"));
    return entry != nullptr ? entry->text : wxString();
}

void DownloadWindow::EndProcess() {
    // What was reported last (a failure's end report) leaves before the end,
    // unless the service does not answer.
    reports->Drain(kReportDrainWait);
    if (settings.exitProcess) {
        settings.exitProcess(0);
        // A supplied exitProcess may return, and the lines below must not run then.
        return;
    }
    // _exit runs no exit handlers and flushes no stdio buffers, so the log and the open streams
    // are flushed by hand first.
    wxLog::FlushActive();
    std::fflush(nullptr);
    _exit(0);
}
