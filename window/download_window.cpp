// Construction, the controls and the first showing of the window.
#include "window/download_window.h"

#include <algorithm>

#include <wx/accel.h>
#include <wx/app.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>
#include <wx/textctrl.h>
#include <wx/time.h>
#include <wx/timer.h>
#include <wx/utils.h>
#include <wx/webview.h>

#include "config/game_config.h"
#include "config/multi_lang.h"
#include "config/resumer_info.h"
#include "controls/image_button.h"
#include "controls/regular_window.h"
#include "download/size_sum.h"
#include "kiln/log/logger.h"
#include "window/download_window_helper.h"
#include "window/formatters.h"
#include "window/taskbar_gage.h"

// Builds the download window, ties its controls to an install session and shows it. Initialise
// must run first: it creates the session, works out the byte counts and then makes the controls,
// which need both. ShowWindow then starts the page watch, shows the frame and tells the session.
// The frame the player sees is mainFrame, made by the helper; this object is a second frame that
// handles the events and owns the timer. A loaded resume record decides the folder, the button
// offered and the starting progress.
DownloadWindow::DownloadWindow(GameConfig* config, ResumerInfo* resume,
                               DownloadWindowSettings settings)
    : wxFrame(nullptr, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
              wxDEFAULT_FRAME_STYLE, "frame"),
      config(config),
      resume(resume),
      settings(std::move(settings)),
      helper(std::make_shared<DownloadWindowHelper>()),
      taskbar(std::make_shared<TaskbarGage>()),
      // Joined with the system's separator: the player reads this path, and
      // the shell is given it to open the folder at the end.
      defaultFolder(wxFileName(wxGetHomeDir(), wxS("download")).GetFullPath()) {}

DownloadWindow::~DownloadWindow() {
    // Only tests get here; the program ends inside the session.
    task.reset();
    // The session holds this window as its observer, so it goes while the window is still whole.
    session.reset();
    if (mainFrame != nullptr) {
        // Destroy only queues the deletion of a top-level window. A close event could still arrive
        // in between, so the handler that points to this object has to be taken off first.
        mainFrame->Unbind(wxEVT_CLOSE_WINDOW, &DownloadWindow::OnClose, this);
        mainFrame->Destroy();
    }
}

void DownloadWindow::Initialise(MultiLang* language) {
    this->language = language;
    // Has to be set before the session is made, as the settings are handed to it two lines down.
    settings.uncompressingText = language->GetText(wxS("S_UNCOMPRESSING"));
    session = std::make_unique<InstallSession>(config, resume, settings);
    session->SetObserver(this);
    const Window& window = config->GetWindow();
    const bool resumed = resume->loaded;
    bytesNeeded = SumConfiguredSizes();
    int64_t downloaded = 0;
    if (resumed) {
        // What the record says is all that is known until the sizes are asked.
        uint64_t needed = 0;
        // Adds up what is on disk and what is still to come. Entries of 40 out of 100 bytes and 50
        // out of 50 give 90 downloaded and 60 needed.
        for (const ResumeEntry& entry : resume->GetEntries()) {
            // A recorded size above INT64_MAX would turn negative in the cast, so it is capped
            // first, and the sum stops at its limit instead of overflowing.
            downloaded = SaturatingAdd(downloaded, static_cast<int64_t>(std::min<uint64_t>(
                                                       entry.downloaded_size, INT64_MAX)));
            // The sizes are unsigned: without this test, an entry with more on disk than its file
            // size would wrap to a huge number.
            if (entry.file_size > entry.downloaded_size) {
                needed = SaturatingAdd(needed, entry.file_size - entry.downloaded_size);
            }
        }
        bytesNeeded = static_cast<int64_t>(std::min<uint64_t>(needed, INT64_MAX));
    }
    CreateControls(window, resumed, downloaded);
    BindHandlers();
    ShowInstalled();
    taskbar->Init(mainFrame);
    if (resumed) {
        taskbar->SetProgress(static_cast<uint64_t>(downloaded), static_cast<uint64_t>(bytesNeeded));
    }
}

// The figure for a fresh install; Initialise replaces it with the resume record's when there is
// one.
int64_t DownloadWindow::SumConfiguredSizes() const {
    int64_t sum = 0;
    for (const FileEntry& file : config->GetFiles()) {
        sum = SaturatingAdd(sum, ConfiguredSize(file.hash));
    }
    return sum;
}

// Works once: a second call finds mainFrame set and returns. The helper needs its owner, window
// record, language and link targets before the first control, and mainFrame as parent before those
// placed in it.
void DownloadWindow::CreateControls(const Window& window, bool resumed, int64_t downloaded) {
    if (mainFrame != nullptr) {
        return;
    }
    using namespace window_layout;
    using Click = DownloadWindowHelper::ClickHandler;
    // Turns a member function into the kind of handler the helper takes. It captures this, so the
    // window must outlive its buttons.
    auto click = [this](void (DownloadWindow::*handler)(wxCommandEvent&)) -> Click {
        return [this, handler](wxCommandEvent& event) { (this->*handler)(event); };
    };
    helper->SetOwner(this);
    helper->SetWindowRecord(&window);
    helper->SetLanguage(language);
    helper->SetLinkTargets(settings.linkTargets);
    helper->CreateMainFrame(&mainFrame);
    helper->SetParentWindow(mainFrame);
    helper->CreateLogo(&logo, kLogo.Position(), kLogo.Size());
    helper->CreateMinimiseButton(&minimiseButton, kMinimiseButton.Position(),
                                 kMinimiseButton.Size(),
                                 [this](wxCommandEvent&) { mainFrame->Iconize(true); });
    // Goes to the session, not straight to the frame, so that closing is handled where the state
    // of the install is known.
    helper->CreateCloseButton(&closeButton, kCloseButton.Position(), kCloseButton.Size(),
                              [this](wxCommandEvent&) { session->Close(); });
    helper->CreateWebView(&webView, kWebView.Position(), kWebView.Size());
    helper->CreateFileLabel(&fileLabel, kFileLabel.Position(), kFileLabel.Size());
    helper->CreateRateLabel(&rateLabel, &rateTemplate, kRateLabel.Position(), kRateLabel.Size());
    helper->CreateTimeLabel(&timeLabel, &timeFormat, kTimeLabel.Position(), kTimeLabel.Size());
    helper->CreateProgressGauge(
        &progressGauge, &progressTemplate, static_cast<uint64_t>(bytesNeeded),
        static_cast<uint64_t>(downloaded), kProgressGauge.Position(), kProgressGauge.Size());
    // The download, resume and pause buttons share one place, so showing one of them means hiding
    // the others.
    helper->CreateDownloadButton(&downloadButton, kActionButton.Position(), kActionButton.Size(),
                                 click(&DownloadWindow::OnDownload));
    helper->CreateResumeButton(&resumeButton, kActionButton.Position(), kActionButton.Size(),
                               click(&DownloadWindow::OnResume));
    helper->CreatePauseButton(&pauseButton, kActionButton.Position(), kActionButton.Size(),
                              click(&DownloadWindow::OnPause));
    downloadFolder = resumed ? resume->GetDownloadDir() : defaultFolder;
    helper->CreateFolderText(&folderText, ShownFolder(downloadFolder), kFolderText.Position(),
                             kFolderText.Size());
    helper->CreateFolderButton(&folderButton, kFolderButton.Position(), kFolderButton.Size(),
                               click(&DownloadWindow::OnChooseFolder));
    helper->CreateForumLink(&forumLink, kForumLink.Position(), kForumLink.Size());
    helper->CreateRegisterLink(&registerLink, kRegisterLink.Position(), kRegisterLink.Size());
    // A resumed install stays in the folder its record names, so the player can no longer choose
    // one, and Resume stands where Download would be.
    if (resumed) {
        if (downloadButton != nullptr) {
            downloadButton->Hide();
        }
        DisableFolderButton();
    } else if (resumeButton != nullptr) {
        resumeButton->Hide();
    }
}

void DownloadWindow::BindHandlers() {
    mainFrame->Bind(wxEVT_CLOSE_WINDOW, &DownloadWindow::OnClose, this);
    // Alt+F4 must never close the window.
    const wxWindowID altF4 = wxWindow::NewControlId();
    // The accelerator turns the key press into a menu command with an id of its own, and the empty
    // handler swallows it before it can become a close event.
    wxAcceleratorEntry entry(wxACCEL_ALT, WXK_F4, altF4);
    mainFrame->SetAcceleratorTable(wxAcceleratorTable(1, &entry));
    mainFrame->Bind(
        wxEVT_MENU, [](wxCommandEvent&) {}, altF4);
}

void DownloadWindow::DisableFolderButton() {
    if (folderButton != nullptr) {
        folderButton->SetLabelColour(wxColour(language->Substitute(wxS("#4A4A4A"))));
        folderButton->SetDisabled(true);
    }
}

int DownloadWindow::Message(const wxString& key, const wxString& caption, long style) {
    return Modal([&] { return wxMessageBox(language->GetText(key), caption, style, nullptr); });
}

int DownloadWindow::Modal(const std::function<int()>& show) {
    // A box runs a nested event loop: the session must open no second one
    // under it.
    session->BoxOpened();
    // The destructor reports the box closed however show ends, by return or by exception, so each
    // BoxOpened gets its BoxClosed.
    struct Closed {
        InstallSession* session;
        ~Closed() { session->BoxClosed(); }
    } closed{session.get()};
    return show();
}

namespace {

// GetMetric gives -1 where the system does not know the value; 500 ms stands in then.
int DoubleClickMillis() {
    const int doubleClick = wxSystemSettings::GetMetric(wxSYS_DCLICK_MSEC);
    return doubleClick > 0 ? doubleClick : 500;
}

}  // namespace

// Opens a span, one double-click long from now, in which ClickGuarded turns clicks away.
void DownloadWindow::GuardClicks() {
    clicksIgnoredUntil = wxGetLocalTimeMillis() + DoubleClickMillis();
}

// Tells whether a click is likely the second half of a double click on a button that has just
// changed. The first test goes by the clock now. The second goes by the event's own stamp, and so
// also catches a click that was made in time but handled late.
bool DownloadWindow::ClickGuarded(const wxCommandEvent& click) const {
    if (wxGetLocalTimeMillis() < clicksIgnoredUntil) {
        return true;
    }
    // Without a stamp on both sides there is nothing to compare, so the click counts.
    if (click.GetTimestamp() == 0 || swappedByClick == 0) {
        return false;
    }
    // The stamps are the server's 32-bit milliseconds, which wrap.
    const uint32_t apart = static_cast<uint32_t>(click.GetTimestamp() - swappedByClick);
    // Unsigned subtraction stays right across the wrap: a swap at 4294967200 and a click at 100
    // are 196 ms apart. A click stamped before the swap gives a huge number and is let through.
    return apart < static_cast<uint32_t>(DoubleClickMillis());
}

// The page fills in while the window is up. One that has not loaded within
// pageWait is stopped: a missing or stalled engine leaves its area blank and
// holds nothing.
void DownloadWindow::WatchPage() {
    pageLimit = std::make_unique<wxTimer>(this);
    // An error settles the wait just as a finished load does. Skip passes the event on to other
    // handlers.
    auto settled = [this](wxWebViewEvent& event) {
        pageLimit->Stop();
        event.Skip();
    };
    webView->Bind(wxEVT_WEBVIEW_LOADED, settled);
    webView->Bind(wxEVT_WEBVIEW_ERROR, settled);
    // Bound with the timer's id, so this handler does not answer for another timer of the window.
    Bind(
        wxEVT_TIMER,
        [this](wxTimerEvent&) {
            if (webView != nullptr) {
                Logger::WarnLog(
                    wxString::Format("Page not loaded within %lld ms : ",
                                     static_cast<long long>(settings.pageWait.count())) +
                    webView->GetCurrentURL());
                webView->Stop();
            }
        },
        pageLimit->GetId());
    pageLimit->StartOnce(static_cast<int>(settings.pageWait.count()));
}

// Does nothing before Initialise has made the frame. The session is told last, when the frame is
// already up.
void DownloadWindow::ShowWindow() {
    if (mainFrame == nullptr) {
        return;
    }
    if (webView != nullptr) {
        WatchPage();
    }
    mainFrame->Centre(wxBOTH);
    mainFrame->Show();
    // Message opens its boxes without a parent, and wxWidgets then turns to the top window; this
    // makes that the frame the player sees.
    wxTheApp->SetTopWindow(mainFrame);
    session->Shown();
}

// May be asked before Initialise has made the session, and after the destructor has dropped it;
// the answer is Idle then.
DownloadState DownloadWindow::GetState() const {
    return session != nullptr ? session->GetState() : DownloadState::Idle;
}
