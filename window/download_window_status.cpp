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

    // A download that ends while nobody asked it to stop has failed, even
    // when its failure notice did not come through.
    const bool endedAlone =
        status.kind == Ended &&
        (state == Downloading || state == PausedByUser || state == ResumedByUser);
    if (status.kind == Error) {
        TellFailure(status.message);
    }
    seeds->ReportStatus(status);
    if (endedAlone) {
        TellFailure(wxS("E_UNEXPECTED"));
    }
    if (status.kind == Error || endedAlone) {
        ConfirmStop(true);
    }
}

void DownloadWindow::TellFailure(const wxString& key) {
    Message(key, wxS("Error"), wxOK | wxICON_INFORMATION);
    Logger::ErrorLog(language->GetText(key));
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
        TellFailure(status.message);
        DropWebView();
        Terminate();
        return;
    }
    state = AllDone;
    RunExecuteActions();
}
