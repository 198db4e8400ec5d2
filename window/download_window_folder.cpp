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
#include "window/formatters.h"

// While Idle with no installed game, the click opens the directory dialog. A cancelled dialog
// leaves the earlier folder in place. The check after a choice is the light one, so browsing
// creates no folder and asks nothing about old files.
void DownloadWindow::OnChooseFolder(wxCommandEvent&) {
    if (GetState() != DownloadState::Idle) {
        return;  // the folder is fixed once a download has begun
    }
    if (Installed()) {
        StartVerify();  // the installed game's folder is its own
        return;
    }
    wxDirDialog dialog(mainFrame, wxString(wxDirSelectorPromptStr), wxEmptyString,
                       wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
    if (Modal([&] { return dialog.ShowModal(); }) == wxID_OK) {
        SetFolder(dialog.GetPath());
        ValidateFolder(false);
    }
}

// downloadFolder is the path that file work uses, while the text control gets only the ShownFolder
// form of it, so the folder must not be read back from the control. folderText stays null when its
// builder found no ctrl entry.
void DownloadWindow::SetFolder(const wxString& path) {
    downloadFolder = path;
    if (folderText != nullptr) {
        folderText->SetValue(ShownFolder(path));
    }
}

// With forStart false only an empty path is refused. With forStart true the folder is also
// created, tested for writing and searched for files of the resume entries, and false means the
// download must not start.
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
    // wxPATH_MKDIR_FULL creates missing parent folders too, so a path several levels deep works in
    // one call.
    if (!wxDirExists(downloadFolder) &&
        !wxFileName::Mkdir(downloadFolder, 0777, wxPATH_MKDIR_FULL)) {
        Message(wxS("S_CANNOT_MKDIR"), wxS("Error"), wxOK | wxICON_WARNING);
        return false;
    }
    // This has to follow the creation, since write access can only be judged on a directory that
    // exists; a folder that was there before may still be read-only.
    if (!wxDirExists(downloadFolder) || !wxIsWritable(downloadFolder)) {
        Message(wxS("S_CANNOT_WRITEDIR"), wxS("Error"), wxOK | wxICON_WARNING);
        return false;
    }
    const std::vector<wxString> existing = ListExistingFiles();
    if (existing.empty()) {
        return true;
    }
    // No deletes the files, Yes keeps them and continues from their sizes. Cancel falls to the
    // default case and stops the start with files and entries unchanged.
    switch (Message(wxS("S_RESUME"), wxS("Resume"), wxYES_NO | wxCANCEL | wxICON_INFORMATION)) {
        case wxNO:
            // The first file that cannot be removed ends the loop; those deleted before it stay
            // deleted.
            for (const wxString& file : existing) {
                if (!wxRemoveFile(file)) {
                    Message(wxS("S_CANNOT_REMOVE"), wxS("Error"), wxOK | wxICON_ERROR);
                    return false;
                }
            }
            return true;
        case wxYES:
            // The entries are taken by reference so that the size found on disk reaches the resume
            // record: a file of 5000 bytes sets downloaded_size to 5000, whatever was recorded.
            for (ResumeEntry& entry : resume->GetEntries()) {
                const std::optional<wxString> file = LocalFileOf(entry);
                if (file && wxFileExists(*file)) {
                    const wxULongLong size = wxFileName::GetSize(*file);
                    // wxInvalidSize marks a size that could not be read. Storing it would record
                    // an enormous byte count, so the entry keeps its old value instead.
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

// An empty result means that the URL yields no local path, and callers skip such an entry. The
// answer depends on downloadFolder, so it changes with SetFolder.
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
