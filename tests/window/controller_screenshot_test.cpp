// A picture of the window in the middle of a download, for the documentation.
// Runs only when TIDEWELL_SCREENSHOT names the PNG file to write.
#include "window/controller_fixture.h"

#include <cstdlib>

#include <wx/dcmemory.h>
#include <wx/dcscreen.h>

namespace {

using enum DownloadState;

class ScreenshotTest : public ControllerTest {};

TEST_F(ScreenshotTest, WindowDuringADownload) {
    const char* target = std::getenv("TIDEWELL_SCREENSHOT");
    if (target == nullptr || *target == '\0') {
        GTEST_SKIP() << "set TIDEWELL_SCREENSHOT to the PNG file to write";
    }
    // The first piece arrives in two bursts (the second one's progress notice
    // carries a rate); the server then holds the second piece, and a pause
    // and a resume bring its counts and remaining time to the window.
    test::BodyOptions first;
    first.faultAfter = 1600000;
    first.stall = std::chrono::milliseconds(1500);
    test::BodyOptions held;
    held.faultAfter = 700000;
    held.stall = std::chrono::seconds(30);
    const std::string payload = test::TestServer::PatternBytes(0, 4200000);
    Configure(
        {{"tidewell-demo.zip.001", payload, first}, {"tidewell-demo.zip.002", payload, held}});
    OpenWindow();
    DownloadWindowProbe probe = Probe();
    probe.ChooseFolder(DownloadFolder());
    probe.Click(probe.DownloadButton());
    ASSERT_TRUE(PumpUntil([&] { return server.BodyBytesSent() >= payload.size() + 700000; }));
    PumpUntil([] { return false; }, std::chrono::milliseconds(1200));
    probe.Click(probe.PauseButton());
    probe.Click(probe.ResumeButton());
    PumpUntil([] { return false; }, std::chrono::milliseconds(500));

    wxFrame* frame = probe.MainFrame();
    const wxRect area = frame->GetScreenRect();
    wxBitmap picture(area.width, area.height);
    {
        wxScreenDC screen;
        wxMemoryDC memory(picture);
        memory.Blit(0, 0, area.width, area.height, &screen, area.x, area.y);
    }
    ASSERT_TRUE(picture.SaveFile(target, wxBITMAP_TYPE_PNG));
    wxTEST_DIALOG(probe.Click(probe.CloseButton()),
                  ExpectMessage(Text("S_ARE_YOU_SURE_MESSAGE"), "Stop", wxNO));
}

}  // namespace
