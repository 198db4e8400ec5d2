// Choice and validation of the download folder, the item list and the free space.
#include "window/download_window.h"

#include <algorithm>
#include <cstdint>

#include <wx/dirdlg.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>

#include "config/resumer_info.h"
#include "config/url_file_name.h"
#include "controls/regular_window.h"
#include "download/download_item.h"
#include "download/download_thread.h"
#include "download/size_sum.h"
#include "kiln/log/logger.h"
#include "window/formatters.h"

uint64_t RecordedSize(uint64_t totalBytes) {
    // The record keeps 0 for a size nobody knows.
    return totalBytes == DownloadThread::kUnknownSize ? 0 : totalBytes;
}

void DownloadWindow::OnChooseFolder(wxCommandEvent&) {
    if (state != DownloadState::Idle || startPending || downloadThread != nullptr) {
        return;  // the folder is fixed once a download has begun
    }
    wxDirDialog dialog(mainFrame, wxString(wxDirSelectorPromptStr), wxEmptyString,
                       wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
    if (Modal([&] { return dialog.ShowModal(); }) == wxID_OK) {
        SetFolder(dialog.GetPath());
        ValidateFolder(false);
    }
}

void DownloadWindow::SetFolder(const wxString& path) {
    downloadFolder = path;
    if (folderText != nullptr) {
        folderText->SetValue(ShownFolder(path));
    }
}

bool DownloadWindow::ValidateFolder(bool forStart) {
    // Failures below are answered with our own messages; the toolkit's
    // would pop up a second box.
    wxLogNull quiet;
    if (downloadFolder.empty()) {
        Message(wxS("S_CANNOT_MKDIR"), wxS("Error"), wxOK | wxICON_WARNING);
        if (folderText != nullptr) {
            folderText->SetFocusFromKbd();
        }
        return false;
    }
    if (!forStart) {
        return true;
    }
    if (!wxDirExists(downloadFolder) &&
        !wxFileName::Mkdir(downloadFolder, 0777, wxPATH_MKDIR_FULL)) {
        Message(wxS("S_CANNOT_MKDIR"), wxS("Error"), wxOK | wxICON_WARNING);
        return false;
    }
    if (!wxDirExists(downloadFolder) || !wxIsWritable(downloadFolder)) {
        Message(wxS("S_CANNOT_WRITEDIR"), wxS("Error"), wxOK | wxICON_WARNING);
        return false;
    }
    const std::vector<wxString> existing = ListExistingFiles();
    if (existing.empty()) {
        return true;
    }
    switch (Message(wxS("S_RESUME"), wxS("Resume"), wxYES_NO | wxCANCEL | wxICON_INFORMATION)) {
        case wxNO:
            for (const wxString& file : existing) {
                if (!wxRemoveFile(file)) {
                    Message(wxS("S_CANNOT_REMOVE"), wxS("Error"), wxOK | wxICON_ERROR);
                    return false;
                }
            }
            return true;
        case wxYES:
            for (ResumeEntry& entry : resume->GetEntries()) {
                const std::optional<wxString> file = LocalFileOf(entry);
                if (file && wxFileExists(*file)) {
                    const wxULongLong size = wxFileName::GetSize(*file);
                    if (size != wxInvalidSize) {
                        entry.downloaded_size = size.GetValue();
                    }
                }
            }
            return true;
        default:
            return false;
    }
}

std::optional<wxString> DownloadWindow::LocalFileOf(const ResumeEntry& entry) const {
    return LocalPathForUrl(downloadFolder, entry.url);
}

std::vector<wxString> DownloadWindow::ListExistingFiles() const {
    std::vector<wxString> existing;
    for (const ResumeEntry& entry : resume->GetEntries()) {
        const std::optional<wxString> file = LocalFileOf(entry);
        if (file && wxFileExists(*file)) {
            existing.push_back(*file);
        }
    }
    return existing;
}

void DownloadWindow::RebuildItems() {
    items.clear();
    // Until the worker has asked the server, what the record says is all
    // that is known: a fresh file's size is still unknown.
    uint64_t needed = 0;
    for (const ResumeEntry& entry : resume->GetEntries()) {
        if (entry.file_size > entry.downloaded_size) {
            needed = SaturatingAdd(needed, entry.file_size - entry.downloaded_size);
        }
        items.push_back(std::make_shared<DownloadItem>(entry.group, entry.id, entry.path, entry.url,
                                                       DownloadThread::kUnsized,
                                                       entry.downloaded_size));
        items.back()->SetConfiguredBytes(
            static_cast<uint64_t>(std::max<int64_t>(ConfiguredSize(entry.hash), 0)));
    }
    bytesNeeded = static_cast<int64_t>(std::min<uint64_t>(needed, INT64_MAX));
}

std::function<void()> DownloadWindow::MakeCheckpoint() {
    // The worker's own copy: the GUI thread never shares it.
    auto record = std::make_shared<ResumerInfo>(*resume);
    const std::vector<std::shared_ptr<DownloadItem>>* list = &items;
    const wxString path = settings.resumeFilePath;
    if (path.empty()) {
        return {};
    }
    return [record, list, path] {
        for (const std::shared_ptr<DownloadItem>& item : *list) {
            if (ResumeEntry* entry = record->FindEntry(item->url())) {
                entry->file_size = RecordedSize(item->totalBytes());
                entry->downloaded_size = item->doneBytes();
            }
        }
        if (!SaveResumeFile(*record, path)) {
            Logger::WarnLog(wxS("Fail to record resume information"));
        }
    };
}

bool DownloadWindow::CheckDiskSpace() {
    wxDiskspaceSize_t freeSpace = 0;
    if (!wxGetDiskSpace(downloadFolder, nullptr, &freeSpace)) {
        return false;
    }
    if (bytesNeeded >= freeSpace.GetValue()) {
        Message(wxS("E_DISKFULL"), wxS("Error"), wxOK | wxICON_ERROR);
        return false;
    }
    return true;
}
