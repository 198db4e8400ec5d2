// The buttons, the close request and the session's state on the buttons.
#include "window/download_window.h"

#include <wx/app.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>
#include <wx/webview.h>

#include "config/multi_lang.h"
#include "config/resumer_info.h"
#include "controls/image_button.h"
#include "controls/image_label.h"
#include "controls/regular_window.h"
#include "kiln/log/logger.h"
#include "window/taskbar_gage.h"

void DownloadWindow::OnDownload(wxCommandEvent& event) {
    if (GetState() != DownloadState::Idle || ClickGuarded(event)) {
        return;
    }
    if (Installed()) {
        OnPlayOrUpdate();
        return;
    }
    if (!ValidateFolder(true)) {
        return;
    }
    swappedByClick = event.GetTimestamp();
    session->Download(downloadFolder);
}

void DownloadWindow::OnPause(wxCommandEvent& event) {
    if (ClickGuarded(event)) {
        return;
    }
    swappedByClick = event.GetTimestamp();
    session->Pause();
}

void DownloadWindow::OnResume(wxCommandEvent& event) {
    if (ClickGuarded(event)) {
        return;
    }
    swappedByClick = event.GetTimestamp();
    session->Resume();
}

void DownloadWindow::OnClose(wxCloseEvent& event) {
    // The window goes only with the process: the session decides when.
    if (event.CanVeto()) {
        event.Veto();
    }
    session->Close();
}

void DownloadWindow::ShowButton(ImageButton* shown) {
    for (ImageButton* button : {downloadButton, resumeButton, pauseButton}) {
        if (button != nullptr && button != shown) {
            button->Hide();
        }
    }
    if (shown != nullptr && !shown->IsShown()) {
        shown->Redraw();
        shown->Show();
        GuardClicks();
    }
}

void DownloadWindow::OnStateChanged(DownloadState state) {
    switch (state) {
        case DownloadState::Armed:
            ShowButton(resumeButton);
            break;
        case DownloadState::Sizing:
        case DownloadState::Downloading:
        case DownloadState::ResumedByUser:
        case DownloadState::Extracting:
            ShowButton(pauseButton);
            DisableFolderButton();
            break;
        case DownloadState::PausedByUser:
            ShowButton(resumeButton);
            // Nothing moves now: no speed and no remaining time.
            if (rateLabel != nullptr) {
                rateLabel->SetLabel(wxEmptyString);
            }
            if (timeLabel != nullptr) {
                timeLabel->SetLabel(wxEmptyString);
            }
            break;
        case DownloadState::DownloadDone:
        case DownloadState::AllDone:
            taskbar->ClearProgress();
            break;
        case DownloadState::StopOnError:
            // Nothing can be paused or resumed any more.
            ShowButton(nullptr);
            break;
        default:
            break;
    }
}

int DownloadWindow::Ask(const SessionBox& box) {
    switch (box.kind) {
        case SessionBox::Kind::StopPrompt:
            return Message(box.key, wxS("Stop"), wxYES_NO | wxCANCEL | wxICON_WARNING);
        case SessionBox::Kind::ShortcutMade:
            DropWebView();
            return Message(box.key, wxS("Shortcut Created"), wxOK | wxICON_INFORMATION);
        case SessionBox::Kind::DiskFull:
            return Message(box.key, wxS("Error"), wxOK | wxICON_ERROR);
        case SessionBox::Kind::NoProgram:
            if (language->GetText(box.key) == "${" + box.key + "}") {
                return wxOK;  // an older language document: the folder opens unannounced
            }
            return Message(box.key, wxS("Notice"), wxOK | wxICON_INFORMATION);
        case SessionBox::Kind::Failure:
            break;
    }
    const wxString text = TextOf(box.key);
    Logger::ErrorLog(text);
    return Modal(
        [&] { return wxMessageBox(text, wxS("Error"), wxOK | wxICON_INFORMATION, nullptr); });
}

void DownloadWindow::OnExit() {
    DropWebView();
    if (mainFrame != nullptr) {
        mainFrame->Hide();
        // The hiding reaches the display only through the event loop, and the
        // session sends its last reports before it returns there.
        wxYieldIfNeeded();
    }
}

void DownloadWindow::DropWebView() {
    if (webView != nullptr) {
        webView->Destroy();
        webView = nullptr;
    }
}
