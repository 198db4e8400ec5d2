// Finishing: extraction, the installed program, the opened folder, and the
// keys that must not close the window.
#include "window/controller_fixture.h"

#include <filesystem>

#include <wx/uiaction.h>

#include "controls/image_button.h"
#include "support/log_capture.h"

namespace {

using enum DownloadState;

std::string TestArchive() {
    return test::Sandbox::ReadFile(std::string(TIDEWELL_TEST_DATA) + "/window/controller/game.zip");
}

class FinishTest : public ControllerTest {
  protected:
    // Needs Configure first, since the window takes the loaded configuration. The click is handled
    // before this returns, but the download is not awaited: tests pump events until exits rises.
    void Download() {
        OpenWindow();
        DownloadWindowProbe probe = Probe();
        probe.ChooseFolder(DownloadFolder());
        probe.Click(probe.DownloadButton());
    }
};

TEST_F(FinishTest, ExtractsThenStartsTheGameInItsOwnFolder) {
    Configure({{"game.zip", TestArchive()}},
              "<action type=\"uncompress\" target=\"game.zip\"/>"
              "<action type=\"execute\" target=\"game/run.sh\"/>");
    // Written after Configure, whose Reload has already looked for resume data, so it doesn't
    // affect how the window starts. It is there to show that a finished run removes it.
    box.WriteFile("state/resumer.xml", "<resume/>");
    Download();
    ASSERT_TRUE(PumpUntil([&] { return exits > 0; }, std::chrono::seconds(60)));
    EXPECT_EQ(exitStatus, 0);
    EXPECT_EQ(Probe().State(), Exiting);
    const std::string marker = box.Join("downloads/game/started-in.txt");
    // The game runs as a process of its own and may lag behind the window's exit. A file can also
    // exist before its text is written, hence the second wait.
    ASSERT_TRUE(test::WaitFor([&] { return std::filesystem::exists(marker); }));
    ASSERT_TRUE(test::WaitFor([&] { return !test::Sandbox::ReadFile(marker).empty(); }));
    EXPECT_EQ(test::Sandbox::ReadFile(marker), box.Join("downloads/game") + "\n");
    EXPECT_TRUE(std::filesystem::exists(box.Join("downloads/game/data/readme.txt")));
    EXPECT_FALSE(std::filesystem::exists(box.Join("downloads/game.zip")));
    EXPECT_FALSE(std::filesystem::exists(ResumeFile()));
    EXPECT_TRUE(Opened().empty());
}

// A damaged archive is not kept as complete: the next start fetches it again.
TEST_F(FinishTest, ADamagedArchiveIsToldDeletedAndLeftToFetchAgain) {
    Configure({{"game.zip", "this is no zip archive"}},
              "<action type=\"uncompress\" target=\"game.zip\"/>"
              "<action type=\"execute\" target=\"game/run.sh\"/>");
    box.WriteFile("state/resumer.xml", "<resume/>");
    Download();
    wxTEST_DIALOG(EXPECT_TRUE(PumpUntil([&] { return exits > 0; }, std::chrono::seconds(60))),
                  ExpectMessage(Text("E_UNCOMPRESS"), "Error", wxOK));
    EXPECT_FALSE(std::filesystem::exists(box.Join("downloads/game.zip")));
    ASSERT_TRUE(std::filesystem::exists(ResumeFile()));
    const std::string record = test::Sandbox::ReadFile(ResumeFile());
    EXPECT_NE(record.find("downloaded_size=\"0\""), std::string::npos) << record;
    EXPECT_TRUE(std::filesystem::exists(DesktopEntry()));
    EXPECT_TRUE(Opened().empty());
    Reload();
    EXPECT_TRUE(resume->loaded);
}

TEST_F(FinishTest, ThisSystemsProgramStartsAndAnotherSystemsDoesNot) {
    Configure({{"game.zip", TestArchive()}},
              "<action type=\"uncompress\" target=\"game.zip\"/>"
              "<action type=\"execute\" os=\"windows\" target=\"game/data/readme.txt\"/>"
              "<action type=\"execute\" os=\"Linux\" target=\"game/run.sh\"/>");
    Download();
    ASSERT_TRUE(PumpUntil([&] { return exits > 0; }, std::chrono::seconds(60)));
    const std::string marker = box.Join("downloads/game/started-in.txt");
    ASSERT_TRUE(test::WaitFor([&] { return std::filesystem::exists(marker); }));
    EXPECT_TRUE(Opened().empty());
}

TEST_F(FinishTest, WithProgramsForOtherSystemsOnlyThePlayerIsToldAndTheFolderOpens) {
    Configure({{"game.zip", TestArchive()}},
              "<action type=\"uncompress\" target=\"game.zip\"/>"
              "<action type=\"execute\" os=\"windows\" target=\"game/run.sh\"/>");
    Download();
    wxTEST_DIALOG(EXPECT_TRUE(PumpUntil([&] { return exits > 0; }, std::chrono::seconds(60))),
                  ExpectMessage(Text("S_NO_PROGRAM"), "Notice", wxOK));
    ASSERT_TRUE(test::WaitFor([&] { return !Opened().empty(); }));
    EXPECT_EQ(Opened(), DownloadFolder() + "\n");
    EXPECT_FALSE(std::filesystem::exists(box.Join("downloads/game/started-in.txt")));
}

TEST_F(FinishTest, WithoutActionsTheDownloadFolderOpens) {
    Configure({{"readme.txt", "plain file"}});
    Download();
    ASSERT_TRUE(PumpUntil([&] { return exits > 0; }, std::chrono::seconds(60)));
    // The opener is a separate script that writes its log in its own time. The exact comparison
    // below also shows that it was called just once.
    ASSERT_TRUE(test::WaitFor([&] { return !Opened().empty(); }));
    EXPECT_EQ(Opened(), DownloadFolder() + "\n");
}

TEST_F(FinishTest, AProgramOutsideTheDownloadFolderIsNotStarted) {
    const std::string outside = box.WriteFile("elsewhere/run.sh", "#!/bin/sh\ntouch ran\n");
    // The script exists and may be executed, which leaves its place outside the download folder as
    // the reason for it not to run.
    std::filesystem::permissions(outside, std::filesystem::perms::owner_all);
    Configure({{"readme.txt", "plain file"}},
              "<action type=\"execute\" target=\"../elsewhere/run.sh\"/>");
    Download();
    ASSERT_TRUE(PumpUntil([&] { return exits > 0; }, std::chrono::seconds(60)));
    EXPECT_FALSE(std::filesystem::exists(box.Join("elsewhere/ran")));
}

TEST_F(FinishTest, APageThatNeverFinishesNeverHoldsTheWindow) {
    test::BodyOptions stalled;
    stalled.faultAfter = 20;
    stalled.stall = std::chrono::seconds(60);
    server.ServeBytes("/page.html", "<html><body>" + std::string(4000, 'x') + "</body></html>",
                      stalled);
    // The page's address is known only once the server runs; the files'
    // server is the same one.
    Configure({{"readme.txt", "plain file"}}, {}, "@PAGE@");
    std::string text = test::Sandbox::ReadFile(configPath);
    text.replace(text.find("@PAGE@"), 6, server.Url("/page.html"));
    box.WriteFile("game.xml", text);
    Reload();
    pageWait = std::chrono::seconds(2);
    test::LogCapture log;
    OpenWindow();
    // Shown before the page could load: its body stalls for a minute.
    EXPECT_TRUE(Probe().MainFrame()->IsShown());
    EXPECT_TRUE(PumpUntil([&] { return !server.Requests("/page.html").empty(); }));
    // Then, once its limit has passed, the page is given up.
    EXPECT_TRUE(PumpUntil([&] { return log.Contains("Page not loaded within 2000 ms"); },
                          std::chrono::seconds(30)));
}

TEST_F(FinishTest, AltF4DoesNothing) {
    Configure({{"readme.txt", "plain file"}});
    OpenWindow();
    DownloadWindowProbe probe = Probe();
    wxFrame* frame = probe.MainFrame();
    // Simulated keys go to whichever window is active, so the frame has to be in front first.
    frame->Raise();
    frame->SetFocus();
    PumpUntil([&] { return frame->IsActive(); }, std::chrono::seconds(2));
    // Sees the key's command before the window's own handler does.
    bool commanded = false;
    frame->Bind(wxEVT_MENU, [&](wxCommandEvent& event) {
        commanded = true;
        event.Skip();
    });
    wxUIActionSimulator keys;
    keys.KeyDown(WXK_F4, wxMOD_ALT);
    keys.KeyUp(WXK_F4, wxMOD_ALT);
    // Without this check the test would also pass if the key never reached the frame. Skip() above
    // lets the window's own handler still run.
    EXPECT_TRUE(PumpUntil([&] { return commanded; }, std::chrono::seconds(5)));
    EXPECT_TRUE(frame->IsShown());
    EXPECT_EQ(probe.State(), Idle);
    EXPECT_EQ(exits, 0);
}

}  // namespace
