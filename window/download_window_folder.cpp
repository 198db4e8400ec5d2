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
#include "download/curler.h"
#include "download/download_item.h"
#include "window/formatters.h"

namespace {

constexpr size_t kLongestShownFolder = 55;

}  // namespace

void DownloadWindow::OnChooseFolder(wxCommandEvent&) {
    wxDirDialog dialog(mainFrame, wxString(wxDirSelectorPromptStr), wxEmptyString,
                       wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
    if (dialog.ShowModal() == wxID_OK) {
        SetFolder(dialog.GetPath());
        ValidateFolder(false);
    }
}

void DownloadWindow::SetFolder(const wxString& path) {
    downloadFolder = path;
    const wxString shown =
        path.length() > kLongestShownFolder ? ShortenPath(path, wxUniChar('/'), 2) : path;
    if (folderText != nullptr) {
        folderText->SetValue(shown);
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
    CURLer sizer;
    uint64_t needed = 0;
    for (const ResumeEntry& entry : resume->GetEntries()) {
        // An unknown length (-1) becomes 2^64 - 1, so that the sum leaves it out.
        const auto size =
            static_cast<uint64_t>(static_cast<int64_t>(sizer.QueryContentLength(entry.url)));
        needed += size - entry.downloaded_size;
        // The worker skips an item whose total it has reached, so neither a
        // failed query (0) nor an unknown length may become the total: the
        // file is fetched up to its real end (the range's last byte is a
        // signed number on the wire) and a server that fails is reported.
        const uint64_t total = size == 0 || size > INT64_MAX ? INT64_MAX : size;
        items.push_back(std::make_shared<DownloadItem>(entry.group, entry.id, entry.path, entry.url,
                                                       total, entry.downloaded_size));
    }
    bytesNeeded = static_cast<int64_t>(needed);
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
