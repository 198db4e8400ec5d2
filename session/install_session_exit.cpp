// The end of a session: its outcomes, the game's start and the end of the process.
#include "session/install_session.h"

#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <exception>

#include <wx/log.h>

#include "config/game_config.h"
#include "config/resumer_info.h"
#include "download/download_item.h"
#include "download/size_sum.h"
#include "install/install_record.h"
#include "kiln/log/logger.h"
#include "platform/confined_path.h"
#include "platform/process_start.h"
#include "report/report_worker.h"
#include "report/seed_exchange.h"

namespace {

// The reports still queued at the end may take this long each (the
// transport's bound on a request: 5 s to connect, 5 s without progress, for
// the two requests of an end), and all of them this long together.
constexpr std::chrono::milliseconds kReportWait(20000);
constexpr std::chrono::milliseconds kReportDrainWait(30000);

}  // namespace

void InstallSession::Decide(Outcome outcome, bool success, const wxString& key) {
    // The one place where the download's outcomes are known; their reports
    // are queued here, behind the transfer reports already queued.
    OutcomeStatus status = OutcomeStatus::Downloaded;
    std::string message = "success";
    switch (outcome) {
        case Outcome::DownloadFinished:
            Logger::DebugLog(wxS("Download finished"));
            break;
        case Outcome::ExtractionEnded:
            status = success ? OutcomeStatus::Installed : OutcomeStatus::InstallFailed;
            if (success) {
                Logger::DebugLog(wxS("Archives extracted"));
            } else {
                Logger::ErrorLog(wxS("Extraction failed : ") + key);
                message = key == wxS("E_DISKFULL")      ? kOutcomeDiskFull
                          : key == wxS("E_UNSUPPORTED") ? kOutcomeUnsupported
                                                        : kOutcomeDamaged;
            }
            break;
        case Outcome::GameStarted:
            status = success ? OutcomeStatus::GameStarted : OutcomeStatus::GameNotStarted;
            if (!success) {
                Logger::ErrorLog(wxS("The game did not start : ") + key);
                message = "cannot start";
            }
            // One report for the game's start, however many programs it has.
            if (gameReported) {
                return;
            }
            gameReported = true;
            break;
        case Outcome::FolderOpened:
            // No game to start: the install's last outcome is its extraction.
            return;
    }
    InstallOutcome report;
    report.status = status;
    report.message = message;
    report.version = config->GetPatch().version;
    for (const auto& item : items) {
        if (report.url.empty()) {
            report.group = item->group();
            report.url = item->url();
        }
        // What the server told, else what the configuration says.
        const uint64_t bytes = item->KnownTotal().value_or(item->configuredBytes());
        report.totalBytes = SaturatingAdd(
            report.totalBytes, static_cast<int64_t>(std::min<uint64_t>(bytes, INT64_MAX)));
    }
    reports->Post([report](SeedExchange& exchange) { exchange.ReportOutcome(report); });
}

void InstallSession::ReportInstalled(OutcomeStatus status, const std::string& message) {
    InstallOutcome report;
    report.status = status;
    report.message = message;
    report.version = config->GetPatch().version;
    for (const FileEntry& file : config->GetFiles()) {
        if (report.url.empty()) {
            report.group = file.group;
            report.url = file.url;
        }
        report.totalBytes = SaturatingAdd(report.totalBytes, ConfiguredSize(file.hash));
    }
    reports->Post([report](SeedExchange& exchange) { exchange.ReportOutcome(report); });
}

bool InstallSession::StartGame() {
    const wxString downloadDir = resume->GetDownloadDir();
    const std::vector<wxString> games = config->ExecuteTargets(downloadDir);
    if (games.empty() && config->HasOtherSystemsPrograms() && observer != nullptr) {
        // Every program configured is for another system: the player is told
        // rather than left with a window that simply closes.
        observer->Ask({SessionBox::Kind::NoProgram, "S_NO_PROGRAM"});
    }
    if (games.empty()) {
        const bool opened = OpenFolder(downloadDir);
        Decide(Outcome::FolderOpened, opened, downloadDir);
        return opened;
    }
    bool started = true;
    for (const wxString& target : games) {
        if (!IsInsideFolder(downloadDir, target)) {
            Logger::ErrorLog(wxS("Refused to start a program outside the download folder : ") +
                             target);
            Decide(Outcome::GameStarted, false, target);
            started = false;
            continue;
        }
        const bool one = StartProgram(target);
        Decide(Outcome::GameStarted, one, target);
        started = started && one;
    }
    return started;
}

bool InstallSession::Play(const wxString& folder) {
    resume->SetDownloadDir(folder);
    if (!StartGame()) {
        return false;
    }
    Exit();
    return true;
}

void InstallSession::RecordInstall() {
    if (settings.installDataFolder.empty() || settings.manifestBytes.empty()) {
        return;
    }
    try {
        SaveInstallRecord(settings.installDataFolder,
                          std::string(resume->GetDownloadDir().utf8_str()), settings.manifestBytes);
    } catch (const std::exception& error) {
        // The game is installed; only Verify and Update will not know it.
        Logger::ErrorLog(wxS("Can't record the installed game : ") +
                         wxString::FromUTF8(error.what()));
    }
}

void InstallSession::Hide() {
    if (!hidden && observer != nullptr) {
        hidden = true;
        observer->OnExit();
    }
}

void InstallSession::Exit() {
    if (state == DownloadState::Exiting) {
        return;
    }
    SetState(DownloadState::Exiting);
    Hide();
    // Another copy may start now; what is left is only the reports.
    if (settings.releaseGuard) {
        settings.releaseGuard();
    }
    if (!reports->Drain(kReportWait, kReportDrainWait)) {
        Logger::WarnLog(wxS("Reports still queued at the end were dropped"));
    }
    if (settings.exitProcess) {
        settings.exitProcess(0);
        return;
    }
    wxLog::FlushActive();
    std::fflush(nullptr);
    _exit(0);
}
