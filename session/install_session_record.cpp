// The resume record and the resume shortcut: written, kept and deleted.
#include "session/install_session.h"

#include <wx/filefn.h>

#include "config/ctrl_ids.h"
#include "config/game_config.h"
#include "config/resumer_info.h"
#include "config/url_file_name.h"
#include "download/download_item.h"
#include "download/download_thread.h"
#include "download/join_record.h"
#include "kiln/log/logger.h"
#include "platform/confined_path.h"
#include "session/shortcut.h"

namespace {

// The one loop from the items to the record, and its save.
void SaveRecord(ResumerInfo& record, const std::vector<std::shared_ptr<DownloadItem>>& items,
                const wxString& path) {
    for (const std::shared_ptr<DownloadItem>& item : items) {
        if (ResumeEntry* entry = record.FindEntry(item->url())) {
            // Known sizes only: 0 is the record's unknown, asked again later.
            entry->file_size = item->KnownTotal().value_or(0);
            entry->downloaded_size = item->doneBytes();
            entry->segments = item->SegmentsPastPrefix();
        }
    }
    if (!SaveResumeFile(record, path)) {
        Logger::WarnLog(wxS("Fail to record resume information"));
    }
}

}  // namespace

std::function<void()> InstallSession::MakeCheckpoint() {
    if (settings.resumeFilePath.empty()) {
        return {};
    }
    // The worker's own copy: the GUI thread never shares it.
    auto record = std::make_shared<ResumerInfo>(*resume);
    const std::vector<std::shared_ptr<DownloadItem>>* list = &items;
    const wxString path = settings.resumeFilePath;
    return [record, list, path] { SaveRecord(*record, *list, path); };
}

void InstallSession::RecordResume() {
    if (WorkerAlive()) {
        // The items are still the worker's; the record it keeps while it runs
        // stays, and only the shortcut is added.
        MakeShortcut();
        return;
    }
    if (!settings.resumeFilePath.empty()) {
        SaveRecord(*resume, items, settings.resumeFilePath);
    }
    MakeShortcut();
}

void InstallSession::DeleteRecord() {
    if (!settings.resumeFilePath.empty() && wxFileExists(settings.resumeFilePath)) {
        wxRemoveFile(settings.resumeFilePath);
    }
    RemoveShortcut(settings.instanceKey, ShortcutName(), config->GetWindow().title);
}

void InstallSession::DeleteDownloadedFiles() {
    for (const ResumeEntry& entry : resume->GetEntries()) {
        const std::optional<wxString> file = LocalPathForUrl(folder, entry.url);
        if (file && wxFileExists(*file) && !wxRemoveFile(*file)) {
            Logger::WarnLog(wxS("Cleanup : Fail to delete file ") + *file);
        }
    }
}

void InstallSession::ForgetDamagedArchives() {
    for (const wxString& archive : targets) {
        if (!IsInsideFolder(folder, archive) || !wxFileExists(archive)) {
            continue;
        }
        // A half-joined archive's join record goes with it, so that the next
        // start joins the pieces it fetches anew from the first.
        const wxString joinRecord = wxString::FromUTF8(JoinRecordPath(archive.utf8_string()));
        if (!wxRemoveFile(archive) || (wxFileExists(joinRecord) && !wxRemoveFile(joinRecord))) {
            Logger::ErrorLog(wxS("Fail to delete damaged archive : ") + archive);
            continue;
        }
        Logger::WarnLog(wxS("Damaged archive deleted, to be fetched again : ") + archive);
    }
    // Every file that is gone (the damaged archive, pieces joined into it) is
    // fetched again from its start.
    for (const std::shared_ptr<DownloadItem>& item : items) {
        if (!wxFileExists(item->path())) {
            item->SetDoneBytes(0);
        }
    }
}

void InstallSession::MakeShortcut() {
    CreateShortcut(settings.instanceKey, ShortcutName(), settings.arguments,
                   config->GetWindow().title);
}

wxString InstallSession::ShortcutName() const {
    const CtrlEntry* entry = config->GetWindow().FindCtrl(ctrl_id::kResumerName);
    return entry != nullptr ? entry->text : wxString();
}
