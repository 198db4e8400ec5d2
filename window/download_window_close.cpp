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
#include "window/shortcut.h"

void DownloadWindow::ConfirmStop(bool forced) {
    try {
        if (state == Idle) {
            CloseMainFrame();
            return;
        }
        if (state == Downloading) {
            PauseWorkers();
        }
        if (forced) {
            state = StopOnError;
            CloseMainFrame();
            return;
        }
        const int answer = Message(wxS("S_ARE_YOU_SURE_MESSAGE"), wxS("Stop"),
                                   wxYES_NO | wxCANCEL | wxICON_WARNING);
        if (answer == wxYES) {
            state = StopKeepFiles;
        } else if (answer == wxNO) {
            state = StopDeleteFiles;
        } else {
            if (state == Downloading) {
                ResumeWorkers();
            }
            return;
        }
        CloseMainFrame();
    } catch (...) {
    }
}

void DownloadWindow::OnClose(wxCloseEvent&) {
    try {
        switch (state) {
            case Idle:
                DropWebView();
                Terminate();
                break;
            case Downloading:
            case PausedByUser:
                ConfirmStop(false);
                break;
            case StopKeepFiles:
                StopWorkers();
                DropWebView();
                RecordResume(items, *resume, settings.resumeFilePath);
                Message(wxS("S_ARE_YOU_SURE_MESSAGE_YES"), wxS("Shortcut Created"),
                        wxOK | wxICON_INFORMATION);
                Terminate();
                break;
            case StopDeleteFiles:
                StopWorkers();
                DropWebView();
                DeleteResumeFile();
                DeleteDownloadedFiles();
                Terminate();
                break;
            case StopOnError:
                StopWorkers();
                DropWebView();
                RecordResume(items, *resume, settings.resumeFilePath);
                Terminate();
                break;
            case Exiting:
                EndProcess();
                break;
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

void DownloadWindow::RecordResume(const std::vector<std::shared_ptr<DownloadItem>>& done,
                                  ResumerInfo& record, const wxString& path) {
    for (const std::shared_ptr<DownloadItem>& item : done) {
        if (ResumeEntry* entry = record.FindEntry(item->url())) {
            entry->file_size = item->totalBytes();
            entry->downloaded_size = item->doneBytes();
        }
    }
    if (!SaveResumeFile(record, path)) {
        Logger::WarnLog(wxS("Fail to record resume information"));
    }
    CreateShortcut(settings.instanceKey, ShortcutName(), settings.arguments,
                   config->GetWindow().title);
}

void DownloadWindow::RunExecuteActions() {
    const wxString folder = resume->GetDownloadDir();
    const std::vector<wxString> targets = config->ExecuteTargets(folder);
    if (targets.empty()) {
        OpenFolder(folder);
    }
    for (const wxString& target : targets) {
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
    state = Exiting;
    CloseMainFrame();
}

void DownloadWindow::CloseMainFrame() {
    if (mainFrame != nullptr) {
        mainFrame->Close();
    } else if (state == Exiting) {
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
        webView = nullptr;
    }
}

void DownloadWindow::DeleteResumeFile() {
    if (!settings.resumeFilePath.empty() && wxFileExists(settings.resumeFilePath)) {
        wxRemoveFile(settings.resumeFilePath);
    }
    RemoveShortcut(settings.instanceKey, ShortcutName(), config->GetWindow().title);
}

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
    if (settings.exitProcess) {
        settings.exitProcess(0);
        return;
    }
    wxLog::FlushActive();
    std::fflush(nullptr);
    _exit(0);
}
