// What the session's notices look like in the window.
#include "window/download_window.h"

#include "config/multi_lang.h"
#include "config/url_file_name.h"
#include "controls/color_gage.h"
#include "controls/image_label.h"
#include "download/status.h"
#include "window/formatters.h"
#include "window/taskbar_gage.h"

wxString DownloadWindow::TextOf(const wxString& key) const {
    const wxString text = language->GetText(key);
    if ((key == "E_UNCOMPRESS" || key == "E_NETWORKLOST") && text == "${" + key + "}") {
        // A document older than these failures has the general failure's text.
        return language->GetText(wxS("E_UNEXPECTED"));
    }
    return text;
}

void DownloadWindow::OnStatus(const Status& status) {
    ShowStatus(status);
}

void DownloadWindow::OnSized(uint64_t totalBytes, uint64_t doneBytes) {
    // Known sizes only: a file without a length cannot be counted.
    const uint64_t total = totalBytes == kUnknownBytes ? 0 : totalBytes;
    bytesNeeded = static_cast<int64_t>(
        std::min<uint64_t>(total > doneBytes ? total - doneBytes : 0, INT64_MAX));
    if (progressGauge != nullptr) {
        Status sized;
        sized.totalBytes = totalBytes;
        sized.doneBytes = doneBytes;
        progressGauge->SetPercentAndLabel(
            sized.Percent(), FormatProgress(progressTemplate, total, doneBytes, doneBytes == 0));
    }
}

void DownloadWindow::ShowStatus(const Status& status) {
    const bool extracting =
        status.kind >= StatusKind::ExtractStarted && status.kind <= StatusKind::ExtractDone;
    if (fileLabel != nullptr) {
        wxString name = FileNameOfUrl(status.url).value_or(wxString());
        if (extracting) {
            // The worker's message is a text, except the key of a failure.
            name = status.kind == StatusKind::ExtractDone && !status.failureKey.empty()
                       ? TextOf(status.failureKey == "E_DISKFULL" ? status.failureKey
                                                                  : wxString("E_UNCOMPRESS"))
                       : status.text;
        }
        if (status.kind == StatusKind::WaitingForNetwork) {
            // Nothing moves: the player is told why, where the file's name was
            // (the rate's place is too narrow for the text in every language).
            const wxString waiting = language->GetText(wxS("S_WAITNETWORK"));
            if (waiting != wxS("${S_WAITNETWORK}")) {
                name = waiting;
            }
        }
        if (name != fileLabel->GetLabel()) {
            fileLabel->SetLabel(name);
        }
    }
    const bool unknownTotal = status.totalBytes == kUnknownBytes;
    if (progressGauge != nullptr) {
        progressGauge->SetPercentAndLabel(
            status.Percent(), FormatProgress(progressTemplate, unknownTotal ? 0 : status.totalBytes,
                                             status.doneBytes, status.doneBytes == 0));
    }
    // A remaining time only beside the speed it comes from; a pause, an end
    // or a failure leaves neither a stale speed nor a time that seems to run.
    const bool moving = status.kind == StatusKind::Progress;
    const bool still = status.kind == StatusKind::Paused || status.kind == StatusKind::FileDone ||
                       status.kind == StatusKind::Ended || status.kind == StatusKind::Error ||
                       status.kind == StatusKind::WaitingForNetwork;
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
