#include "window/controller_fixture.h"

#include <cstdlib>
#include <filesystem>

#include <wx/app.h>
#include <wx/textctrl.h>

#include "config/game_config_loader.h"
#include "controls/color_gage.h"
#include "controls/image_button.h"
#include "controls/image_label.h"
#include "controls/regular_window.h"
#include "download/status.h"
#include "download/thread.h"
#include "report/test_keys.h"

namespace {

std::string DataFile(const char* name) {
    return std::string(TIDEWELL_TEST_DATA) + "/window/controller/" + name;
}

// Replaces the first occurrence only. The placeholder must be present: otherwise find gives npos
// and replace throws std::out_of_range.
void Replace(std::string& text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
}

}  // namespace

// Like the label readers below, gives an empty string while the control doesn't exist, so tests
// can poll it at any stage.
wxString DownloadWindowProbe::FolderShown() const {
    return window.folderText != nullptr ? window.folderText->GetValue() : wxString();
}

bool DownloadWindowProbe::WorkerAlive() {
    return window.session->WorkerAlive();
}

wxFrame* DownloadWindowProbe::MainFrame() const {
    return window.mainFrame;
}

wxString DownloadWindowProbe::FileLabel() const {
    return window.fileLabel != nullptr ? window.fileLabel->GetLabel() : wxString();
}

wxString DownloadWindowProbe::RateLabel() const {
    return window.rateLabel != nullptr ? window.rateLabel->GetLabel() : wxString();
}

wxString DownloadWindowProbe::TimeLabel() const {
    return window.timeLabel != nullptr ? window.timeLabel->GetLabel() : wxString();
}

wxString DownloadWindowProbe::GaugeLabel() const {
    return window.progressGauge != nullptr ? window.progressGauge->GetLabel() : wxString();
}

double DownloadWindowProbe::GaugePercent() const {
    // -1 lies outside the percentages and so tells a missing gauge from one at 0.
    return window.progressGauge != nullptr ? window.progressGauge->GetPercent() : -1;
}

void DownloadWindowProbe::Notify(int id, const Status& status) {
    auto* event = new wxThreadEvent(wxEVT_THREAD, id);
    event->SetPayload(status);
    wxQueueEvent(window.session->Sink(), event);
    window.session->DrainNotices();
}

void DownloadWindowProbe::Click(ImageButton* button) {
    // As a click after the desktop's double-click time.
    window.clicksIgnoredUntil = 0;
    ClickAtOnce(button);
}

void DownloadWindowProbe::ClickAtOnce(ImageButton* button) {
    // A failed ASSERT leaves only this function; the calling test carries on.
    ASSERT_NE(button, nullptr);
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    window.ProcessWindowEvent(click);
}

void DownloadWindowProbe::ChooseFolder(const wxString& path) {
    window.SetFolder(path);
    window.ValidateFolder(false);
}

void DownloadWindowProbe::ClickFolderButton() {
    // A disabled button sends no clicks; the handler itself must not care.
    wxCommandEvent click(wxEVT_BUTTON, window.folderButton->GetId());
    window.ProcessWindowEvent(click);
}

void DownloadWindowProbe::RequestClose() {
    // Close() asks and can be vetoed by the window's handler, unlike CloseWindow, which deletes
    // the window outright.
    window.mainFrame->Close();
}

int ExpectMessage::OnInvoked(wxMessageDialog* dialog) const {
    EXPECT_EQ(dialog->GetMessage(), text);
    EXPECT_EQ(dialog->GetTitle(), caption);
    // The expected answer is given as a style flag such as wxYES, but ShowModal returns ids such
    // as wxID_YES.
    switch (answer) {
        case wxYES:
            return wxID_YES;
        case wxNO:
            return wxID_NO;
        case wxCANCEL:
            return wxID_CANCEL;
        default:
            return wxID_OK;
    }
}

// Returning an id other than wxID_NONE keeps the dialog from being shown, so a surprise fails the
// test instead of blocking it until someone clicks.
int UnexpectedDialogs::Enter(wxDialog* dialog) {
    const auto* box = dynamic_cast<wxMessageDialog*>(dialog);
    ADD_FAILURE() << "unexpected dialog: "
                  << (box != nullptr ? box->GetMessage() : dialog->GetTitle()).utf8_str();
    return wxID_CANCEL;
}

void PumpEvents() {
    wxTheApp->ProcessPendingEvents();
    // With true, a call made while a yield is already running returns quietly instead of raising
    // an error.
    wxTheApp->Yield(true);
}

void ControllerTest::SetUp() {
    unexpectedDialogs.Register();
    const std::string home = box.Join("home");
    std::filesystem::create_directories(home + "/Desktop");
    std::filesystem::create_directories(box.Join("state"));
    box.WriteFile("home/.config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n");
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    // No launcher progress: no session bus of the desktop reaches the tests.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
    setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
    // The desktop's opener, as far as the tests need one: it notes what it opens.
    const std::string opener =
        box.WriteFile("bin/xdg-open", "#!/bin/sh\necho \"$1\" >> \"$0.log\"\n");
    // The script must be executable to be found through PATH. It logs beside itself as
    // xdg-open.log, which Opened() reads.
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    // Static, so that it keeps the PATH from before the first test. Otherwise each test would add
    // its folder to the previous test's value.
    static const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    setenv("PATH", (box.Join("bin") + ":" + path).c_str(), 1);
    MultiLangLoader::Load(DataFile("language.xml"), language, "en_US");
}

void ControllerTest::TearDown() {
    CloseWindow();
}

const std::string ControllerTest::kPage =
    "<html><body style=\"margin:0;background:#101820;color:#E8E8E8;font-family:sans-serif\">"
    "<div style=\"padding:40px 48px\"><h1 style=\"font-weight:300\">Tidewell</h1>"
    "<p style=\"color:#9FB3C8\">Choose a folder below and press Download.</p></div>"
    "</body></html>";

// Handlers are registered before Start, but addresses can be written only after it, when the port
// is known; hence two passes over the files. For each file a status takes precedence over a
// virtual size, and that over the content.
void ControllerTest::Configure(const std::vector<ServedFile>& files, const std::string& actions,
                               const std::string& page) {
    std::string list;
    for (const ServedFile& file : files) {
        const std::string path = "/files/" + file.name;
        if (file.status != 0) {
            server.ServeStatus(path, file.status);
        } else if (file.virtualSize != 0) {
            server.ServeVirtualFile(path, file.virtualSize);
        } else {
            server.ServeBytes(path, file.content, file.options);
        }
    }
    server.ServeBytes("/probe.xml", "<probe/>");
    server.Start();
    for (size_t i = 0; i < files.size(); ++i) {
        // The hash attribute carries the content's length in decimal: "plain file" gives
        // hash="10". Ids count from 1.
        list += "<file group=\"g\" id=\"" + std::to_string(i + 1) + "\" url=\"" +
                server.Url("/files/" + files[i].name) + "\" hash=\"" +
                std::to_string(files[i].content.size()) + "\"/>";
    }
    std::string text = test::Sandbox::ReadFile(DataFile("game.xml.in"));
    Replace(text, "@FILES@", list);
    Replace(text, "@ACTIONS@", actions);
    Replace(text, "@WEBVIEW@", page);
    configPath = box.WriteFile("game.xml", text);
    probeUrl = server.Url("/probe.xml");
    Reload();
}

void ControllerTest::Reload() {
    config = std::make_unique<GameConfig>();
    GameConfigLoader loader(configPath, *config);
    loader.Load(language);
    // Comes after Load because the check needs the file list that the loader has just put into
    // config.
    resume = std::make_unique<ResumerInfo>(CheckResume(ResumeFile(), config->GetFiles()));
}

DownloadWindow& ControllerTest::OpenWindow() {
    // Only one window exists at a time, so a test can open a second one to play a restart.
    CloseWindow();
    DownloadWindowSettings settings;
    settings.resumeFilePath = ResumeFile();
    settings.arguments = {"--from-test"};
    settings.instanceKey = "0123456789abcdef0123456789abcdef01234567";
    settings.probeUrl = probeUrl;
    settings.reportKeys = test::TestReportKeys();
    settings.pageWait = pageWait;
    // Replaces ending the process by counting, so the test survives the exit and can check its
    // status. The counter is not reset when another window opens.
    settings.exitProcess = [this](int status) {
        ++exits;
        exitStatus = status;
    };
    window = new DownloadWindow(config.get(), resume.get(), std::move(settings));
    window->Initialise(&language);
    window->ShowWindow();
    return *window;
}

// May be called with no window open, so a test can close early and TearDown can still call it.
void ControllerTest::CloseWindow() {
    if (window == nullptr) {
        return;
    }
    delete window;
    window = nullptr;
    // The frames go at the next idle time.
    wxTheApp->ProcessIdle();
}

bool ControllerTest::PumpUntil(const std::function<bool()>& predicate,
                               std::chrono::milliseconds deadline) {
    // PumpEvents runs between the checks; without it the workers' queued events would never reach
    // the window and the predicate could not change.
    return test::WaitFor(predicate, deadline, PumpEvents);
}

std::string ControllerTest::Opened() const {
    const std::string log = box.Join("bin/xdg-open.log");
    // The log appears with the first thing opened, so a missing file means that nothing was.
    return std::filesystem::exists(log) ? test::Sandbox::ReadFile(log) : std::string();
}

std::string ControllerTest::DesktopEntry() const {
    return box.Join("home/Desktop/Resume Controller Test.desktop");
}

std::string ControllerTest::ApplicationsEntry() const {
    return box.Join("home/.local/share/applications/Resume Controller Test.desktop");
}
