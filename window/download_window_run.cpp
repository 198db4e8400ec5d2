// Starting, pausing and resuming the workers.
#include "window/download_window.h"

#include <exception>

#include "config/resumer_info.h"
#include "controls/image_button.h"
#include "controls/regular_window.h"
#include "download/download_thread.h"
#include "download/thread.h"
#include "download/uncompress_thread.h"
#include "kiln/log/logger.h"
#include "report/seed_exchange.h"

void DownloadWindow::StartDownload(bool pendingOnly) {
    startPending = pendingOnly;
    if (pendingOnly) {
        return;
    }
    seeds->ClearStatusKey();
    try {
        downloadThread =
            new DownloadThread(&items, this, &downloadThread, &threadGuard, settings.probeUrl);
    } catch (const std::exception& error) {
        // Without libcurl's transfer machinery nothing can start.
        Logger::ErrorLog(wxString::FromUTF8(error.what()));
        TellFailure(wxS("E_UNEXPECTED"));
        return;
    }
    state = Downloading;
    Threader(&downloadThread, &threadGuard).Run();
    if (downloadButton != nullptr) {
        downloadButton->Hide();
    }
    if (pauseButton != nullptr) {
        pauseButton->Redraw();
        pauseButton->Show();
    }
}

void DownloadWindow::OnDownload(wxCommandEvent&) {
    if (!ValidateFolder(true)) {
        return;
    }
    resume->SetDownloadDir(downloadFolder);
    RebuildItems();
    if (CheckDiskSpace()) {
        StartDownload(false);
        DisableFolderButton();
    } else if (mainFrame != nullptr) {
        mainFrame->Close();
    }
}

void DownloadWindow::OnPause(wxCommandEvent&) {
    state = PausedByUser;
    PauseWorkers();
    if (pauseButton != nullptr) {
        pauseButton->Hide();
    }
    if (resumeButton != nullptr) {
        resumeButton->Redraw();
        resumeButton->Show();
    }
}

void DownloadWindow::OnResume(wxCommandEvent&) {
    if (startPending) {
        StartDownload(false);
    } else {
        ResumeWorkers();
        state = ResumedByUser;
        if (pauseButton != nullptr) {
            pauseButton->Redraw();
            pauseButton->Show();
        }
    }
    if (resumeButton != nullptr) {
        resumeButton->Hide();
    }
}

void DownloadWindow::PauseWorkers() {
    Threader(&downloadThread, &threadGuard).Pause();
    Threader(&extractThread, &threadGuard).Pause();
}

void DownloadWindow::ResumeWorkers() {
    Threader(&downloadThread, &threadGuard).Resume();
    Threader(&extractThread, &threadGuard).Resume();
}

void DownloadWindow::StopWorkers() {
    Threader(&downloadThread, &threadGuard).Stop();
    Threader(&extractThread, &threadGuard).Stop();
}
