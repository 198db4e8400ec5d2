// An installed game: Play, Update, Verify and repair.
#include "window/download_window.h"

#include <wx/msgdlg.h>
#include <wx/textctrl.h>

#include "config/game_config.h"
#include "config/multi_lang.h"
#include "config/resumer_info.h"
#include "controls/color_gage.h"
#include "controls/image_button.h"
#include "controls/image_label.h"
#include "kiln/log/logger.h"
#include "window/formatters.h"

namespace {

// The notices of the task, queued from its thread to the window's.
const int kInstallNoticeId = wxWindow::NewControlId();

wxString StageKey(UpdateStage stage) {
    return stage == UpdateStage::Checking ? wxS("S_VERIFYING") : wxS("S_UPDATING");
}

}  // namespace

bool DownloadWindow::Installed() const {
    return settings.installed && settings.installed->whole && !resume->loaded;
}

void DownloadWindow::ShowInstalled() {
    if (!Installed()) {
        return;
    }
    Bind(
        wxEVT_THREAD,
        [this](wxThreadEvent& event) { OnInstallNotice(event.GetPayload<InstallNotice>()); },
        kInstallNoticeId);
    if (resumeButton != nullptr) {
        resumeButton->Hide();
    }
    if (downloadButton != nullptr) {
        downloadButton->Show();
        downloadButton->SetLabel(
            language->GetText(settings.installed->current ? wxS("S_PLAY") : wxS("S_UPDATE")));
    }
    if (folderButton != nullptr) {
        folderButton->SetLabel(language->GetText(wxS("S_VERIFY")));
    }
    downloadFolder = wxString::FromUTF8(settings.installed->record.folder);
    Logger::DebugLog(wxS("Installed game version ") +
                     wxString::FromUTF8(settings.installed->record.manifest.version) + wxS(" in ") +
                     downloadFolder +
                     (settings.installed->current ? wxS(" : Play") : wxS(" : Update")));
    if (folderText != nullptr) {
        folderText->ChangeValue(ShownFolder(downloadFolder));
    }
}

void DownloadWindow::OnPlayOrUpdate() {
    if (task) {
        return;
    }
    if (!settings.installed->current) {
        StartUpdate(false);
        return;
    }
    if (session->Play(downloadFolder)) {
        return;
    }
    // A game that does not start may be damaged.
    if (Message(wxS("S_START_FAILED"), wxS("Error"), wxYES_NO | wxICON_ERROR) == wxYES) {
        StartVerify();
    }
}

void DownloadWindow::StartVerify() {
    if (task) {
        return;
    }
    if (fileLabel != nullptr) {
        fileLabel->SetLabel(language->GetText(wxS("S_VERIFYING")));
    }
    task = InstallTask::Verify(settings.installDataFolder, TaskPost());
    SetInstalledButtonsDisabled(true);
}

void DownloadWindow::StartUpdate(bool heal) {
    if (task) {
        return;
    }
    if (fileLabel != nullptr) {
        fileLabel->SetLabel(language->GetText(heal ? wxS("S_VERIFYING") : wxS("S_UPDATING")));
    }
    healing = heal;
    UpdateSource source{config->GetManifest(), {}};
    for (const FileEntry& file : config->GetFiles()) {
        source.fileUrls.push_back(std::string(file.url.utf8_str()));
    }
    task = InstallTask::Update(settings.installDataFolder, settings.installed->record.folder,
                               source, heal, TaskPost());
    SetInstalledButtonsDisabled(true);
}

InstallTask::Post DownloadWindow::TaskPost() {
    return [this](const InstallNotice& notice) {
        auto* event = new wxThreadEvent(wxEVT_THREAD, kInstallNoticeId);
        event->SetPayload(notice);
        wxQueueEvent(this, event);
    };
}

void DownloadWindow::SetInstalledButtonsDisabled(bool disabled) {
    for (ImageButton* button : {downloadButton, folderButton}) {
        if (button != nullptr) {
            button->SetDisabled(disabled);
        }
    }
}

void DownloadWindow::EndTask() {
    task.reset();
    SetInstalledButtonsDisabled(false);
    if (fileLabel != nullptr) {
        fileLabel->SetLabel(wxString());
    }
}

void DownloadWindow::ReportUpdate(const InstallNotice& notice) {
    const bool done = notice.outcome == UpdateOutcome::Done;
    const OutcomeStatus status =
        healing ? (done ? OutcomeStatus::Repaired : OutcomeStatus::RepairFailed)
                : (done ? OutcomeStatus::Updated : OutcomeStatus::UpdateFailed);
    const char* message = done                                        ? "success"
                          : notice.outcome == UpdateOutcome::Damaged  ? kOutcomeDamagedDownload
                          : notice.outcome == UpdateOutcome::DiskFull ? kOutcomeDiskFull
                                                                      : "failed";
    session->ReportInstalled(status, message);
}

void DownloadWindow::OnInstallNotice(const InstallNotice& notice) {
    if (!task) {
        return;
    }
    switch (notice.kind) {
        case InstallNotice::Kind::Progress:
            if (progressGauge != nullptr) {
                const int percent =
                    notice.total == 0 ? 0 : static_cast<int>(notice.done * 100 / notice.total);
                progressGauge->SetPercentAndLabel(
                    percent, FormatProgress(progressTemplate, notice.total, notice.done, false));
            }
            if (fileLabel != nullptr) {
                fileLabel->SetLabel(language->GetText(StageKey(notice.stage)));
            }
            return;
        case InstallNotice::Kind::Verified:
            EndTask();
            session->ReportInstalled(OutcomeStatus::Verified,
                                     notice.damaged == 0 ? "intact" : "damaged");
            if (notice.damaged == 0) {
                Message(wxS("S_VERIFY_CLEAN"), wxS("Notice"), wxOK | wxICON_INFORMATION);
            } else if (Message(wxS("S_VERIFY_REPAIR"), wxS("Notice"), wxYES_NO | wxICON_QUESTION) ==
                       wxYES) {
                StartUpdate(true);
            }
            return;
        case InstallNotice::Kind::Updated:
            EndTask();
            ReportUpdate(notice);
            if (notice.outcome == UpdateOutcome::Done) {
                settings.installed->current = true;
                if (downloadButton != nullptr) {
                    downloadButton->SetLabel(language->GetText(wxS("S_PLAY")));
                }
                return;
            }
            Logger::ErrorLog(wxS("Update failed : ") + wxString::FromUTF8(notice.message));
            Message(notice.outcome == UpdateOutcome::Damaged    ? wxS("E_DAMAGED_DOWNLOAD")
                    : notice.outcome == UpdateOutcome::DiskFull ? wxS("E_DISKFULL")
                                                                : wxS("E_UPDATE"),
                    wxS("Error"), wxOK | wxICON_ERROR);
            return;
    }
}
