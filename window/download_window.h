// The controller of the download window: carries one download from the choice
// of folder to the start of the installed program.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <wx/frame.h>
#include <wx/string.h>
#include <wx/thread.h>

#include "kiln/build_settings.h"

class GameConfig;
class ResumerInfo;
struct ResumeEntry;
class MultiLang;
struct Window;
class DownloadWindowHelper;
class TaskbarGage;
class SeedExchange;
class DownloadItem;
class DownloadThread;
class UncompressThread;
class RegularWindow;
class ImageLabel;
class ImageButton;
class ColorGage;
struct Status;
class wxWebView;
class wxTextCtrl;
class wxGenericHyperlinkCtrl;
class wxThreadEvent;
class wxCloseEvent;

enum DownloadState : int32_t {
    Idle = 0,
    Downloading = 1,
    PausedByUser = 2,
    ResumedByUser = 5,
    StopKeepFiles = 6,
    StopDeleteFiles = 7,
    StopOnError = 8,
    DownloadDone = 9,
    Extracting = 10,
    AllDone = 11,
    Exiting = 12,
};

// What the application hands the window besides the documents.
struct DownloadWindowSettings {
    // Where the resume record is written and deleted.
    wxString resumeFilePath;
    // The program's command-line arguments after its name, copied into the
    // resume shortcut.
    std::vector<wxString> arguments;
    // The installation's instance key: the resume shortcut carries it, and
    // only shortcuts carrying it are replaced or removed.
    wxString instanceKey;
    // The document the download worker fetches to tell a stalled server from a
    // lost connection.
    wxString probeUrl = kiln::settings::kGameConfigUrl;
    // Longest wait for the publisher's page before the window shows anyway.
    std::chrono::milliseconds pageWait = std::chrono::seconds(10);
    // Ends the process with the status. Empty: flush the log and _exit, so the
    // toolkit's teardown never runs.
    std::function<void(int)> exitProcess;
};

// Everything runs on the GUI thread. The frame itself is never shown: it is the
// event sink of the workers and the buttons; the visible window (mainFrame) is
// built by Initialise. Every way out ends the process through
// settings.exitProcess with status 0.
class DownloadWindow : public wxFrame {
  public:
    // config and resume are not owned and must outlive the window.
    DownloadWindow(GameConfig* config, ResumerInfo* resume, DownloadWindowSettings settings);
    // Stops a worker that still runs, so that it never reports to a freed sink.
    ~DownloadWindow() override;

    // Builds the visible window and attaches every handler; language is not
    // owned and must outlive the window.
    void Initialise(MultiLang* language);
    // Shows the window once its page has loaded (or pageWait has passed); with
    // a resume record loaded it arms the resume button, or ends the program
    // when the disk is too full.
    void ShowWindow();

    DownloadState GetState() const { return state; }

  private:
    friend class DownloadWindowProbe;  // tests look at the controls

    // Construction and showing (download_window.cpp).
    int64_t SumConfiguredSizes() const;
    void CreateControls(const Window& window, bool resumed, int64_t downloaded);
    void BindHandlers();
    void DisableFolderButton();
    int Message(const wxString& key, const wxString& caption, long style) const;

    // Folder, items and disk space (download_window_folder.cpp).
    void OnChooseFolder(wxCommandEvent& event);
    void SetFolder(const wxString& path);
    bool ValidateFolder(bool forStart);
    std::optional<wxString> LocalFileOf(const ResumeEntry& entry) const;
    std::vector<wxString> ListExistingFiles() const;
    void RebuildItems();
    bool CheckDiskSpace();

    // Starting, pausing, resuming (download_window_run.cpp).
    void StartDownload(bool pendingOnly);
    void OnDownload(wxCommandEvent& event);
    void OnPause(wxCommandEvent& event);
    void OnResume(wxCommandEvent& event);
    void PauseWorkers();
    void ResumeWorkers();
    void StopWorkers();

    // Worker notices (download_window_status.cpp).
    void OnStatusEvent(wxThreadEvent& event);
    void OnDownloadCompleteEvent(wxThreadEvent& event);
    void OnExtractCompleteEvent(wxThreadEvent& event);
    void OnStatus(const Status& status);
    void OnDownloadComplete(const Status& status);
    void OnExtractComplete(const Status& status);
    // The message box of a failure (text: the language text of key), logged too.
    void TellFailure(const wxString& key);

    // Stopping, closing and finishing (download_window_close.cpp).
    void ConfirmStop(bool forced);
    void OnClose(wxCloseEvent& event);
    void RecordResume(const std::vector<std::shared_ptr<DownloadItem>>& items, ResumerInfo& record,
                      const wxString& path);
    void RunExecuteActions();
    void Terminate();
    void DropWebView();
    void DeleteResumeFile();
    void DeleteDownloadedFiles();
    void EndProcess();
    void CloseMainFrame();
    wxString ShortcutName() const;

    std::unique_ptr<SeedExchange> seeds;
    DownloadState state = Idle;
    int64_t bytesNeeded = 0;
    wxString downloadFolder;
    bool startPending = false;
    MultiLang* language = nullptr;
    GameConfig* config;
    ResumerInfo* resume;
    DownloadWindowSettings settings;
    std::shared_ptr<DownloadWindowHelper> helper;
    std::shared_ptr<TaskbarGage> taskbar;

    RegularWindow* mainFrame = nullptr;
    ImageLabel* logo = nullptr;
    ImageButton* minimiseButton = nullptr;
    ImageButton* closeButton = nullptr;
    wxWebView* webView = nullptr;
    ColorGage* progressGauge = nullptr;
    wxString progressTemplate;
    wxTextCtrl* folderText = nullptr;
    wxString defaultFolder;
    ImageLabel* fileLabel = nullptr;
    ImageLabel* rateLabel = nullptr;
    wxString rateTemplate;
    ImageLabel* timeLabel = nullptr;
    wxString timeFormat;
    ImageButton* folderButton = nullptr;
    ImageButton* downloadButton = nullptr;
    ImageButton* pauseButton = nullptr;
    ImageButton* resumeButton = nullptr;
    wxGenericHyperlinkCtrl* forumLink = nullptr;
    wxGenericHyperlinkCtrl* registerLink = nullptr;

    std::vector<std::shared_ptr<DownloadItem>> items;
    DownloadThread* downloadThread = nullptr;
    UncompressThread* extractThread = nullptr;
    wxCriticalSection threadGuard;
};
