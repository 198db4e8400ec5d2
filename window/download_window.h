// The controller of the download window: carries one download from the choice
// of folder to the start of the installed program.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <wx/frame.h>
#include <wx/longlong.h>
#include <wx/string.h>
#include <wx/thread.h>

#include "download/status.h"
#include "report/report_types.h"
#include "window/download_state.h"

class GameConfig;
class ResumerInfo;
struct ResumeEntry;
class MultiLang;
struct Window;
class DownloadWindowHelper;
class TaskbarGage;
class ReportWorker;
class DownloadItem;
class DownloadThread;
class UncompressThread;
class RegularWindow;
class ImageLabel;
class ImageButton;
class ColorGage;
class wxTimer;
class wxWebView;
class wxTextCtrl;
class wxGenericHyperlinkCtrl;
class wxThreadEvent;
class wxCloseEvent;

// A DownloadItem's total as the resume record keeps it (0 when unknown).
uint64_t RecordedSize(uint64_t totalBytes);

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
    wxString probeUrl;
    // The material agreed with the report service.
    ReportKeys reportKeys;
    // How long the publisher's page may take to load before it is stopped
    // (the window shows at once either way).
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
    // Shows the window at once, its page filling in as it loads; with a
    // resume record loaded it arms the resume button, or ends the program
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
    void WatchPage();
    int Message(const wxString& key, const wxString& caption, long style);

    // Every box and dialog of the window: worker notices wait while one is open.
    int Modal(const std::function<int()>& show);
    // Handles, in order, the notices that arrived while a box was open.
    void HandleDeferred();
    // A button that has just taken another's place ignores clicks for the
    // desktop's double-click time.
    void GuardClicks();
    // Also judged on the server's stamps against the click that made the
    // change: on a busy machine the second click of a double click may be
    // handled well after the double-click time.
    bool ClickGuarded(const wxCommandEvent& click) const;

    // Folder, items and disk space (download_window_folder.cpp).
    void OnChooseFolder(wxCommandEvent& event);
    void SetFolder(const wxString& path);
    bool ValidateFolder(bool forStart);
    std::optional<wxString> LocalFileOf(const ResumeEntry& entry) const;
    std::vector<wxString> ListExistingFiles() const;
    void RebuildItems();
    bool CheckDiskSpace();
    // A copy of the resume record as it would be saved now; the worker keeps
    // it on disk while it runs.
    std::function<void()> MakeCheckpoint();

    // Starting, pausing, resuming (download_window_run.cpp).
    // False, after telling the user, when the worker cannot start.
    bool StartDownload(bool pendingOnly);
    void ShowPauseButton();
    void OnDownload(wxCommandEvent& event);
    void OnPause(wxCommandEvent& event);
    void OnResume(wxCommandEvent& event);
    void PauseWorkers();
    void ResumeWorkers();
    // Asks both workers to stop and waits a little for them; false when one
    // is still running.
    bool StopWorkers();

    // Worker notices (download_window_status.cpp).
    void OnStatusEvent(wxThreadEvent& event);
    void OnSizedEvent(wxThreadEvent& event);
    // Handles a notice now, or once no box is open.
    void Dispatch(int id, const Status& status);
    void Handle(int id, const Status& status);
    void OnSized(const Status& status);
    void OnDownloadCompleteEvent(wxThreadEvent& event);
    void OnExtractCompleteEvent(wxThreadEvent& event);
    void OnStatus(const Status& status);
    void ShowStatus(const Status& status);
    void OnDownloadComplete(const Status& status);
    void OnExtractComplete(const Status& status);
    // The message box of a failure (text: the language text of key), logged too.
    void TellFailure(const wxString& key);

    // Stopping, closing and finishing (download_window_close.cpp).
    void ConfirmStop(bool forced);
    void OnClose(wxCloseEvent& event);
    // Stops the workers, then records the resume and makes the shortcut.
    void KeepForLater();
    void MakeResumeShortcut();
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

    std::unique_ptr<ReportWorker> reports;
    DownloadState state = DownloadState::Idle;
    int64_t bytesNeeded = 0;
    wxString downloadFolder;
    bool startPending = false;
    // The download worker has told the sizes and waits to be let go.
    bool sized = false;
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
    std::unique_ptr<wxTimer> pageLimit;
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

    int openBoxes = 0;
    std::deque<std::pair<int, Status>> deferred;
    wxLongLong clicksIgnoredUntil = 0;
    // The server's stamp of the last click that swapped the buttons; 0: none.
    long swappedByClick = 0;

    std::vector<std::shared_ptr<DownloadItem>> items;
    DownloadThread* downloadThread = nullptr;
    UncompressThread* extractThread = nullptr;
    wxCriticalSection threadGuard;
};
