// The workers' notices: the display, the reports and the hand-over to extraction.
#include "window/download_window.h"

#include <wx/msgdlg.h>

#include "config/game_config.h"
#include "config/multi_lang.h"
#include "config/resumer_info.h"
#include "config/url_file_name.h"
#include "controls/color_gage.h"
#include "controls/image_label.h"
#include "download/status.h"
#include "download/thread.h"
#include "download/uncompress_thread.h"
#include "kiln/log/logger.h"
#include "report/seed_exchange.h"
#include "window/formatters.h"
#include "window/taskbar_gage.h"

void DownloadWindow::OnStatusEvent(wxThreadEvent& event) {
    OnStatus(event.GetPayload<Status>());
}

void DownloadWindow::OnDownloadCompleteEvent(wxThreadEvent& event) {
    OnDownloadComplete(event.GetPayload<Status>());
}

void DownloadWindow::OnExtractCompleteEvent(wxThreadEvent& event) {
    OnExtractComplete(event.GetPayload<Status>());
}

void DownloadWindow::OnStatus(const Status& status) {
    if (state == Exiting) {
        return;  // a late notice of a worker that was stopped on the way out
    }
    if (fileLabel != nullptr) {
        const wxString name = FileNameOfUrl(status.url).value_or(wxString());
        if (name != fileLabel->GetLabel()) {
            fileLabel->SetLabel(name);
        }
    }
    const bool extracting = status.kind >= ExtractStarted && status.kind <= ExtractDone;
    if (extracting) {
        if (fileLabel != nullptr) {
            fileLabel->SetLabel(status.message);
        }
        if (rateLabel != nullptr) {
            rateLabel->SetLabel(wxEmptyString);
        }
    }
    if (progressGauge != nullptr) {
        progressGauge->SetPercentAndLabel(
            status.Percent(), FormatProgress(progressTemplate, status.totalBytes, status.doneBytes,
                                             status.doneBytes == 0));
    }
    if (timeLabel != nullptr) {
        const uint64_t remaining = status.RemainingMilliseconds();
        timeLabel->SetLabel(remaining != 0 ? FormatRemaining(timeFormat, remaining) : wxString());
    }
    taskbar->SetProgress(status.doneBytes, status.totalBytes);
    if (status.kind == Progress && status.message.empty() && rateLabel != nullptr) {
        rateLabel->SetLabel(FormatRate(rateTemplate, status.speed));
    }

    // A worker that gives up sends its failure through the notice gate, so the
    // failure may reach us only as the end of a download nobody stopped.
    const bool running = state == Downloading || state == PausedByUser || state == ResumedByUser;
    const bool failed = status.kind == Error || (status.kind == Ended && running);
    const wxString failureKey = status.kind == Error ? status.message : wxS("E_UNEXPECTED");
    if (status.kind == Error) {
        Message(failureKey, wxS("Error"), wxOK | wxICON_INFORMATION);
        Logger::ErrorLog(language->GetText(failureKey));
    }
    seeds->ReportStatus(status);
    if (failed) {
        if (status.kind == Ended) {
            Message(failureKey, wxS("Error"), wxOK | wxICON_INFORMATION);
            Logger::ErrorLog(language->GetText(failureKey));
        }
        ConfirmStop(true);
    }
}

void DownloadWindow::OnDownloadComplete(const Status& status) {
    OnStatus(status);
    if (state == Exiting) {
        return;
    }
    taskbar->ClearProgress();
    state = DownloadDone;
    std::vector<wxString> targets = config->UncompressTargets(resume->GetDownloadDir());
    if (targets.empty()) {
        RunExecuteActions();
        return;
    }
    extractThread = new UncompressThread(std::move(targets), this, &extractThread, &threadGuard,
                                         language->GetText(wxS("S_UNCOMPRESSING")), downloadFolder);
    Threader(&extractThread, &threadGuard).Run();
    state = Extracting;
}

void DownloadWindow::OnExtractComplete(const Status& status) {
    OnStatus(status);
    if (state == Exiting) {
        return;
    }
    taskbar->ClearProgress();
    if (!status.message.empty()) {
        // An archive failed to extract and was kept: tell the player, and
        // neither start the game nor delete anything.
        Message(status.message, wxS("Error"), wxOK | wxICON_INFORMATION);
        Logger::ErrorLog(language->GetText(status.message));
        DropWebView();
        Terminate();
        return;
    }
    state = AllDone;
    RunExecuteActions();
}
