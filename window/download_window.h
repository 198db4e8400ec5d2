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
#include <wx/longlong.h>
#include <wx/string.h>
#include <wx/thread.h>

#include "download/status.h"
#include "install/install_task.h"
#include "install/installed_game.h"
#include "session/download_state.h"
#include "session/install_session.h"
#include "session/session_observer.h"
#include "window/download_window_helper.h"

class GameConfig;
class ResumerInfo;
struct ResumeEntry;
class MultiLang;
struct Window;
class DownloadWindowHelper;
class TaskbarGage;
class RegularWindow;
class ImageLabel;
class ImageButton;
class ColorGage;
class wxTimer;
class wxWebView;
class wxTextCtrl;
class wxGenericHyperlinkCtrl;
class wxCloseEvent;

// What the application hands the window: the session's settings and how
// long the publisher's page may take to load before it is stopped (the
// window shows at once either way).
struct DownloadWindowSettings : SessionSettings {
    std::chrono::milliseconds pageWait = std::chrono::seconds(10);
    // The game a start found installed (install/installed_game.h); none: the
    // window offers the download.
    std::optional<InstalledGame> installed;
    // Where the forum and register links lead when the configuration names no href.
    LinkTargets linkTargets;
};

// Everything runs on the GUI thread. The frame itself is never shown: it is the
// event sink of the buttons; the visible window (mainFrame) is built by
// Initialise. The download's life is the session's: the window shows it, asks
// the player and hands the clicks and answers on.
class DownloadWindow : public wxFrame, public SessionObserver {
  public:
    // config and resume are not owned and must outlive the window.
    DownloadWindow(GameConfig* config, ResumerInfo* resume, DownloadWindowSettings settings);
    // Stops a worker that still runs, so that it never reports to a freed sink.
    ~DownloadWindow() override;

    // Builds the visible window and attaches every handler; language is not
    // owned and must outlive the window.
    void Initialise(MultiLang* language);
    // Shows the window at once, its page filling in as it loads; with a
    // resume record loaded the session starts asking the sizes.
    void ShowWindow();

    DownloadState GetState() const;

    // SessionObserver, GUI thread.
    void OnStateChanged(DownloadState state) override;
    void OnSized(uint64_t totalBytes, uint64_t doneBytes) override;
    void OnStatus(const Status& status) override;
    int Ask(const SessionBox& box) override;
    void OnExit() override;

  private:
    friend class DownloadWindowProbe;  // tests look at the controls

    // Construction and showing (download_window.cpp).
    int64_t SumConfiguredSizes() const;
    void CreateControls(const Window& window, bool resumed, int64_t downloaded);
    void BindHandlers();
    void DisableFolderButton();
    void WatchPage();
    int Message(const wxString& key, const wxString& caption, long style);
    // The text of a key; a failed extraction says that the installation
    // failed, in the words of the language document when it has them.
    wxString TextOf(const wxString& key) const;

    // Every box and dialog of the window: the session opens none meanwhile.
    int Modal(const std::function<int()>& show);
    // A button that has just taken another's place ignores clicks for the
    // desktop's double-click time.
    void GuardClicks();
    // Also judged on the server's stamps against the click that made the
    // change: on a busy machine the second click of a double click may be
    // handled well after the double-click time.
    bool ClickGuarded(const wxCommandEvent& click) const;
    void ShowButton(ImageButton* shown);

    // The folder (download_window_folder.cpp).
    void OnChooseFolder(wxCommandEvent& event);
    void SetFolder(const wxString& path);
    bool ValidateFolder(bool forStart);
    std::optional<wxString> LocalFileOf(const ResumeEntry& entry) const;
    std::vector<wxString> ListExistingFiles() const;

    // The buttons and the close request (download_window_run.cpp).
    void OnDownload(wxCommandEvent& event);
    void OnPause(wxCommandEvent& event);
    void OnResume(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void DropWebView();

    // The display of a notice (download_window_status.cpp).
    void ShowStatus(const Status& status);

    // An installed game: Play or Update on the action button, Verify on the
    // folder button (download_window_installed.cpp).
    // A download interrupted earlier (a resume record) comes first.
    bool Installed() const;
    void ShowInstalled();
    void OnPlayOrUpdate();
    void StartVerify();
    void StartUpdate(bool heal);
    void OnInstallNotice(const InstallNotice& notice);
    // Queues the task's notices to the window (any thread).
    InstallTask::Post TaskPost();
    void SetInstalledButtonsDisabled(bool disabled);
    void ReportUpdate(const InstallNotice& notice);
    void EndTask();

    MultiLang* language = nullptr;
    GameConfig* config;
    ResumerInfo* resume;
    DownloadWindowSettings settings;
    std::unique_ptr<InstallSession> session;
    std::shared_ptr<DownloadWindowHelper> helper;
    std::shared_ptr<TaskbarGage> taskbar;
    int64_t bytesNeeded = 0;
    wxString downloadFolder;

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

    // The verification, heal or update under way, if any.
    std::unique_ptr<InstallTask> task;
    bool healing = false;  // the task is a repair, not an update

    wxLongLong clicksIgnoredUntil = 0;
    // The server's stamp of the last click that swapped the buttons; 0: none.
    long swappedByClick = 0;
};
