// The workers' notices: the display, the reports and the hand-over to extraction.
#include "window/download_window.h"

#include <wx/msgdlg.h>

#include "config/game_config.h"
#include "config/multi_lang.h"
#include "config/resumer_info.h"
#include "config/url_file_name.h"
#include "controls/color_gage.h"
#include "controls/image_button.h"
#include "controls/image_label.h"
#include "download/download_thread.h"
#include "download/status.h"
#include "download/thread.h"
#include "download/uncompress_thread.h"
#include "download/worker_events.h"
#include "kiln/log/logger.h"
#include "report/report_worker.h"
#include "window/formatters.h"
#include "window/notice_steps.h"
#include "window/taskbar_gage.h"

namespace {

// The text of an extraction's failure key: an unexpected failure says that
// the installation failed ("E_UNCOMPRESS") when the language document has
// that text; other keys (the disk being full) say what they say.
wxString ExtractionFailureText(const MultiLang& language, const wxString& key) {
    if (key == "E_UNEXPECTED") {
        const wxString text = language.GetText(wxS("E_UNCOMPRESS"));
        if (text != wxS("${E_UNCOMPRESS}")) {
            return text;
        }
    }
    return language.GetText(key);
}

}  // namespace

void DownloadWindow::OnStatusEvent(wxThreadEvent& event) {
    Dispatch(event.GetId(), event.GetPayload<Status>());
}

void DownloadWindow::OnDownloadCompleteEvent(wxThreadEvent& event) {
    Dispatch(event.GetId(), event.GetPayload<Status>());
}

void DownloadWindow::OnExtractCompleteEvent(wxThreadEvent& event) {
    Dispatch(event.GetId(), event.GetPayload<Status>());
}

void DownloadWindow::OnSizedEvent(wxThreadEvent& event) {
    Dispatch(event.GetId(), event.GetPayload<Status>());
}

void DownloadWindow::Dispatch(int id, const Status& status) {
    if (openBoxes > 0 || !deferred.empty()) {
        // Handled once every box is closed, in the order they came.
        deferred.emplace_back(id, status);
        return;
    }
    Handle(id, status);
}

void DownloadWindow::Handle(int id, const Status& status) {
    switch (id) {
        case ID_DOWNLOAD_COMPLETE:
            OnDownloadComplete(status);
            break;
        case ID_EXTRACT_COMPLETE:
            OnExtractComplete(status);
            break;
        case ID_DOWNLOAD_SIZED:
            OnSized(status);
            break;
        default:
            OnStatus(status);
            break;
    }
}

void DownloadWindow::OnSized(const Status& status) {
    if (state == DownloadState::Exiting) {
        return;
    }
    // Known sizes only: a file without a length cannot be counted.
    const uint64_t total = status.totalBytes == Status::kUnknown ? 0 : status.totalBytes;
    bytesNeeded = static_cast<int64_t>(
        std::min<uint64_t>(total > status.doneBytes ? total - status.doneBytes : 0, INT64_MAX));
    if (progressGauge != nullptr) {
        progressGauge->SetPercentAndLabel(
            status.Percent(),
            FormatProgress(progressTemplate, total, status.doneBytes, status.doneBytes == 0));
    }
    sized = true;
    if (!CheckDiskSpace()) {
        // Nothing was downloaded: the program ends as before any start.
        Threader(&downloadThread, &threadGuard).Stop();
        startPending = false;
        state = DownloadState::Idle;
        CloseMainFrame();
        return;
    }
    if (!startPending && state == DownloadState::Downloading) {
        Threader(&downloadThread, &threadGuard).Resume();
    }
}

void DownloadWindow::OnStatus(const Status& status) {
    RunNoticeSteps(status, state,
                   {[this](const Status& shown) { ShowStatus(shown); },
                    [this](const Status& reported) { reports->Report(reported); },
                    [this](const wxString& key) {
                        state = DownloadState::StopOnError;
                        TellFailure(key);
                        ConfirmStop(true);
                    }});
}

void DownloadWindow::ShowStatus(const Status& status) {
    const bool extracting =
        status.kind >= StatusKind::ExtractStarted && status.kind <= StatusKind::ExtractDone;
    if (fileLabel != nullptr) {
        wxString name = FileNameOfUrl(status.url).value_or(wxString());
        if (extracting) {
            // The worker's message is a text, except the key of a failure.
            name = status.kind == StatusKind::ExtractDone && !status.message.empty()
                       ? ExtractionFailureText(*language, status.message)
                       : status.message;
        }
        if (name != fileLabel->GetLabel()) {
            fileLabel->SetLabel(name);
        }
    }
    const bool unknownTotal = status.totalBytes == Status::kUnknown;
    if (progressGauge != nullptr) {
        progressGauge->SetPercentAndLabel(
            status.Percent(), FormatProgress(progressTemplate, unknownTotal ? 0 : status.totalBytes,
                                             status.doneBytes, status.doneBytes == 0));
    }
    // A remaining time only beside the speed it comes from; a pause, an end
    // or a failure leaves neither a stale speed nor a time that seems to run.
    const bool moving = status.kind == StatusKind::Progress && status.message.empty();
    const bool still = status.kind == StatusKind::Paused || status.kind == StatusKind::FileDone ||
                       status.kind == StatusKind::Ended || status.kind == StatusKind::Error;
    const uint64_t remaining = moving ? status.RemainingMilliseconds() : 0;
    if (timeLabel != nullptr) {
        timeLabel->SetLabel(remaining != 0 ? FormatRemaining(timeFormat, remaining) : wxString());
    }
    if (rateLabel != nullptr) {
        if (moving) {
            rateLabel->SetLabel(FormatRate(rateTemplate, status.speed));
        } else if (still || extracting) {
            rateLabel->SetLabel(wxEmptyString);
        }
    }
    taskbar->SetProgress(status.doneBytes, unknownTotal ? 0 : status.totalBytes);
}

void DownloadWindow::TellFailure(const wxString& key) {
    Message(key, wxS("Error"), wxOK | wxICON_INFORMATION);
    Logger::ErrorLog(language->GetText(key));
}

void DownloadWindow::OnDownloadComplete(const Status& status) {
    OnStatus(status);
    if (state == DownloadState::Exiting || state == DownloadState::StopOnError) {
        return;
    }
    taskbar->ClearProgress();
    state = DownloadState::DownloadDone;
    std::vector<wxString> targets = config->UncompressTargets(resume->GetDownloadDir());
    if (targets.empty()) {
        RunExecuteActions();
        return;
    }
    extractThread = new UncompressThread(std::move(targets), this, &extractThread, &threadGuard,
                                         language->GetText(wxS("S_UNCOMPRESSING")), downloadFolder);
    if (!Threader(&extractThread, &threadGuard).Run()) {
        delete extractThread;
        TellFailure(wxS("E_UNEXPECTED"));
        Terminate();
        return;
    }
    state = DownloadState::Extracting;
}

void DownloadWindow::OnExtractComplete(const Status& status) {
    OnStatus(status);
    if (state == DownloadState::Exiting) {
        return;
    }
    taskbar->ClearProgress();
    if (!status.message.empty()) {
        // An archive failed to extract and was kept: tell the player, and
        // neither start the game nor delete anything.
        if (pauseButton != nullptr) {
            pauseButton->Hide();
        }
        if (resumeButton != nullptr) {
            resumeButton->Hide();
        }
        const wxString text = ExtractionFailureText(*language, status.message);
        Modal([&] { return wxMessageBox(text, wxS("Error"), wxOK | wxICON_INFORMATION, nullptr); });
        Logger::ErrorLog(text);
        DropWebView();
        Terminate();
        return;
    }
    state = DownloadState::AllDone;
    RunExecuteActions();
}
