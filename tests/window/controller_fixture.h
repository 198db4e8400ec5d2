// A real download window over real documents, a local server and a sandbox.
#pragma once

#include "window/download_window.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/dirdlg.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>

#include "config/game_config.h"
#include "config/multi_lang.h"
#include "config/resumer_info.h"
#include "support/sandbox.h"
#include "support/test_server.h"

class ImageButton;
struct Status;

// The controller's insides, for the tests.
class DownloadWindowProbe {
  public:
    explicit DownloadWindowProbe(DownloadWindow& window) : window(window) {}

    DownloadState State() const { return window.GetState(); }
    const wxString& Folder() const { return window.downloadFolder; }
    wxString FolderShown() const;
    int64_t BytesNeeded() const { return window.session->BytesNeeded(); }
    bool StartPending() const { return window.GetState() == DownloadState::Armed; }
    bool WorkerAlive();
    wxFrame* MainFrame() const;
    ImageButton* DownloadButton() const { return window.downloadButton; }
    ImageButton* PauseButton() const { return window.pauseButton; }
    ImageButton* ResumeButton() const { return window.resumeButton; }
    ImageButton* FolderButton() const { return window.folderButton; }
    ImageButton* CloseButton() const { return window.closeButton; }
    wxString FileLabel() const;
    wxString RateLabel() const;
    wxString TimeLabel() const;
    wxString GaugeLabel() const;
    double GaugePercent() const;
    // A worker notice, handled at once.
    void Notify(int id, const Status& status);

    // The click of a button, handled at once (so that the dialogs it opens
    // meet the test's expectations).
    void Click(ImageButton* button);
    // The same, however soon after the last click.
    void ClickAtOnce(ImageButton* button);
    // What the folder dialog does when the user picks path.
    void ChooseFolder(const wxString& path);
    // The folder button's click, which opens the folder dialog.
    void ClickFolderButton();
    // A close request as the window manager sends it.
    void RequestClose();

  private:
    DownloadWindow& window;
};

// One message box with this text and caption, answered with answer: wxYES, wxNO, wxCANCEL or wxOK,
// as wxMessageBox returns them.
class ExpectMessage : public wxExpectModalBase<wxMessageDialog, ExpectMessage> {
  public:
    ExpectMessage(wxString text, wxString caption, int answer)
        : text(std::move(text)), caption(std::move(caption)), answer(answer) {}

  protected:
    int OnInvoked(wxMessageDialog* dialog) const override;
    wxString GetDefaultDescription() const override { return caption + ": " + text; }

  private:
    wxString text;
    wxString caption;
    int answer;
};

// The folder dialog, cancelled.
class ExpectFolderDialog : public wxExpectModalBase<wxDirDialog, ExpectFolderDialog> {
  protected:
    int OnInvoked(wxDirDialog*) const override { return wxID_CANCEL; }
};

// Answers, with Cancel, every dialog that no expectation claims, and fails the
// test: a box nobody expected would otherwise wait for a click forever.
class UnexpectedDialogs : public wxModalDialogHook {
  protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog*) override {}
};

class ControllerTest : public testing::Test {
  public:
    struct ServedFile {
        std::string name;     // also the url's last part
        std::string content;  // served with range support
        test::BodyOptions options{};
        int status = 0;  // non-zero: every request gets this status instead
        // Non-zero: a file this large is served (content is not used).
        uint64_t virtualSize = 0;
    };

  protected:
    void SetUp() override;
    void TearDown() override;

    static const std::string kPage;

    // Serves the files and writes the game configuration naming them, with
    // the given <action .../> elements; then loads every document.
    void Configure(const std::vector<ServedFile>& files, const std::string& actions = {},
                   const std::string& page = kPage);
    // Loads the documents again (CheckResume included), as a second start does.
    void Reload();
    // A new window, initialised and shown.
    DownloadWindow& OpenWindow();
    void CloseWindow();
    DownloadWindowProbe Probe() { return DownloadWindowProbe(*window); }

    // Runs the toolkit's events until predicate holds; false after deadline.
    bool PumpUntil(const std::function<bool()>& predicate,
                   std::chrono::milliseconds deadline = std::chrono::seconds(20));

    wxString Text(const char* key) const { return language.GetText(key); }
    std::string DownloadFolder() const { return box.Join("downloads"); }
    std::string ResumeFile() const { return box.Join("state/resumer.xml"); }
    // What the desktop's opener was asked to open, one line each.
    std::string Opened() const;
    std::string DesktopEntry() const;
    std::string ApplicationsEntry() const;

    UnexpectedDialogs unexpectedDialogs;
    test::Sandbox box;
    test::TestServer server;
    MultiLang language;
    std::unique_ptr<GameConfig> config;
    std::unique_ptr<ResumerInfo> resume;
    DownloadWindow* window = nullptr;
    int exits = 0;
    int exitStatus = -1;
    wxString probeUrl;
    std::chrono::milliseconds pageWait = std::chrono::seconds(10);
    std::string configPath;
};

// The toolkit's events once.
void PumpEvents();
