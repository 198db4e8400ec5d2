// Starting, pausing and resuming the workers.
#include "window/download_window.h"

#include <exception>

#include "config/resumer_info.h"
#include "controls/image_button.h"
#include "controls/image_label.h"
#include "controls/regular_window.h"
#include "download/download_item.h"
#include "download/download_thread.h"
#include "download/thread.h"
#include "download/uncompress_thread.h"
#include "kiln/log/logger.h"
#include "report/report_worker.h"
#include "report/seed_exchange.h"

namespace {

// How long a close waits for the workers to end before it goes on without them.
constexpr std::chrono::milliseconds kWorkerEndWait(700);

}  // namespace

bool DownloadWindow::StartDownload(bool pendingOnly) {
    if (downloadThread != nullptr) {
        // Started while the resume button waited: it has asked the sizes
        // (or still asks them) and waits to be let go.
        startPending = false;
        state = DownloadState::Downloading;
        if (sized) {
            Threader(&downloadThread, &threadGuard).Resume();
        }
        ShowPauseButton();
        return true;
    }
    try {
        downloadThread = new DownloadThread(&items, this, &downloadThread, &threadGuard,
                                            settings.probeUrl, MakeCheckpoint());
    } catch (const std::exception& error) {
        // Without libcurl's transfer machinery nothing can start.
        Logger::ErrorLog(wxString::FromUTF8(error.what()));
        TellFailure(wxS("E_UNEXPECTED"));
        return false;
    }
    if (!Threader(&downloadThread, &threadGuard).Run()) {
        // Never ran, so it will not delete itself; its destructor clears the pointer.
        delete downloadThread;
        TellFailure(wxS("E_UNEXPECTED"));
        return false;
    }
    sized = false;
    reports->Post([](SeedExchange& seeds) { seeds.ClearStatusKey(); });
    if (pendingOnly) {
        // The worker asks the sizes now, so that the free space is known,
        // and waits for the resume button.
        startPending = true;
        return true;
    }
    startPending = false;
    state = DownloadState::Downloading;
    ShowPauseButton();
    return true;
}

void DownloadWindow::ShowPauseButton() {
    if (downloadButton != nullptr) {
        downloadButton->Hide();
    }
    if (pauseButton != nullptr) {
        pauseButton->Redraw();
        pauseButton->Show();
    }
    GuardClicks();
}

void DownloadWindow::OnDownload(wxCommandEvent& event) {
    if (state != DownloadState::Idle || startPending || downloadThread != nullptr ||
        ClickGuarded(event)) {
        return;
    }
    if (!ValidateFolder(true)) {
        return;
    }
    resume->SetDownloadDir(downloadFolder);
    RebuildItems();
    // The sizes are asked by the worker; the free space is checked when they are known.
    if (StartDownload(false)) {
        swappedByClick = event.GetTimestamp();
        DisableFolderButton();
    }
}

void DownloadWindow::OnPause(wxCommandEvent& event) {
    if ((state != DownloadState::Downloading && state != DownloadState::ResumedByUser &&
         state != DownloadState::Extracting) ||
        ClickGuarded(event)) {
        return;
    }
    state = DownloadState::PausedByUser;
    PauseWorkers();
    // Nothing moves now: no speed and no remaining time.
    if (rateLabel != nullptr) {
        rateLabel->SetLabel(wxEmptyString);
    }
    if (timeLabel != nullptr) {
        timeLabel->SetLabel(wxEmptyString);
    }
    if (pauseButton != nullptr) {
        pauseButton->Hide();
    }
    if (resumeButton != nullptr) {
        resumeButton->Redraw();
        resumeButton->Show();
    }
    swappedByClick = event.GetTimestamp();
    GuardClicks();
}

void DownloadWindow::OnResume(wxCommandEvent& event) {
    if (ClickGuarded(event)) {
        return;
    }
    if (startPending) {
        if (state != DownloadState::Idle || !StartDownload(false)) {
            return;
        }
        DisableFolderButton();
    } else if (state == DownloadState::PausedByUser) {
        ResumeWorkers();
        state = DownloadState::ResumedByUser;
        if (pauseButton != nullptr) {
            pauseButton->Redraw();
            pauseButton->Show();
        }
        GuardClicks();
    } else {
        return;
    }
    swappedByClick = event.GetTimestamp();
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

bool DownloadWindow::StopWorkers() {
    Threader(&downloadThread, &threadGuard).Stop();
    Threader(&extractThread, &threadGuard).Stop();
    // The workers answer a stop within milliseconds; one stuck in a system
    // call must not keep the program from ending.
    const bool ended = Threader(&downloadThread, &threadGuard).WaitForEnd(kWorkerEndWait) &&
                       Threader(&extractThread, &threadGuard).WaitForEnd(kWorkerEndWait);
    if (!ended) {
        Logger::WarnLog(wxS("A worker did not end in time"));
    }
    return ended;
}
