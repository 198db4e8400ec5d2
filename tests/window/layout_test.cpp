/*
 * Builds the window's controls with the layout helper and checks their places, texts, templates,
 * link targets and clicks. A test first fills the fixture's record, language or link targets,
 * because the helper reads them while it creates a control. BuildAll then creates the main frame,
 * which becomes the parent of the controls, and stores each result in Built. A control whose ctrl
 * is missing from the record stays null there, and the tests use that to tell what was made.
 */
#include "layout_fixture.h"

#include <wx/hyperlink.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>
#include <wx/webview.h>

#include "controls/color_gage.h"
#include "controls/image_button.h"
#include "controls/image_label.h"
#include "controls/regular_window.h"

namespace {

using namespace window_layout;

// Every control of the window, built in the controller's order.
struct Built {
    // The pointers do not own anything: the controls are children of the main frame, which
    // destroys them. Null means that the helper did not create the control.
    ImageLabel* logo = nullptr;
    ImageButton* minimise = nullptr;
    ImageButton* close = nullptr;
    ImageLabel* file = nullptr;
    ImageLabel* rate = nullptr;
    ImageLabel* time = nullptr;
    ColorGage* gauge = nullptr;
    ImageButton* download = nullptr;
    ImageButton* resume = nullptr;
    ImageButton* pause = nullptr;
    wxTextCtrl* folderText = nullptr;
    ImageButton* folderButton = nullptr;
    wxGenericHyperlinkCtrl* forum = nullptr;
    wxGenericHyperlinkCtrl* registration = nullptr;
    // The three texts start as "unset" so that a test can tell an output the helper left alone
    // from one it set, even to an empty text.
    wxString rateTemplate = "unset";
    wxString timeFormat = "unset";
    wxString progressTemplate = "unset";
    int clicks = 0;
};

class LayoutBuildTest : public LayoutTest {
  protected:
    // The two amounts affect only the gauge's starting caption and percentage. The main frame has
    // to come first, since the helper creates no control without a parent.
    void BuildAll(uint64_t total = 0, uint64_t done = 0) {
        helper.CreateMainFrame(&mainFrame);
        // One handler serves all the buttons. It captures the fixture, so it may run only while
        // the fixture is alive.
        auto count = [this](wxCommandEvent&) { ++built.clicks; };
        helper.CreateLogo(&built.logo, kLogo.Position(), kLogo.Size());
        helper.CreateMinimiseButton(&built.minimise, kMinimiseButton.Position(),
                                    kMinimiseButton.Size(), count);
        helper.CreateCloseButton(&built.close, kCloseButton.Position(), kCloseButton.Size(), count);
        helper.CreateFileLabel(&built.file, kFileLabel.Position(), kFileLabel.Size());
        helper.CreateRateLabel(&built.rate, &built.rateTemplate, kRateLabel.Position(),
                               kRateLabel.Size());
        helper.CreateTimeLabel(&built.time, &built.timeFormat, kTimeLabel.Position(),
                               kTimeLabel.Size());
        helper.CreateProgressGauge(&built.gauge, &built.progressTemplate, total, done,
                                   kProgressGauge.Position(), kProgressGauge.Size());
        // Download, resume and pause are given the same rectangle and lie on top of one another,
        // so what the player sees there depends on which of them are shown.
        helper.CreateDownloadButton(&built.download, kActionButton.Position(), kActionButton.Size(),
                                    count);
        helper.CreateResumeButton(&built.resume, kActionButton.Position(), kActionButton.Size(),
                                  count);
        helper.CreatePauseButton(&built.pause, kActionButton.Position(), kActionButton.Size(),
                                 count);
        helper.CreateFolderText(&built.folderText, "/home/player/Games", kFolderText.Position(),
                                kFolderText.Size());
        helper.CreateFolderButton(&built.folderButton, kFolderButton.Position(),
                                  kFolderButton.Size(), count);
        helper.CreateForumLink(&built.forum, kForumLink.Position(), kForumLink.Size());
        helper.CreateRegisterLink(&built.registration, kRegisterLink.Position(),
                                  kRegisterLink.Size());
    }

    Built built;
};

// The base class pointer lets controls of different classes share one table.
struct Placement {
    const char* what;
    wxWindow* control;
    wxRect expected;
};

TEST_F(LayoutBuildTest, EveryControlInItsPlace) {
    AddEveryCtrl();
    BuildAll();
    ASSERT_NE(mainFrame, nullptr);
    EXPECT_EQ(mainFrame->GetSize(), wxSize(620, 500));
    EXPECT_EQ(mainFrame->GetTitle(), "Tidewell Test");
    // Building leaves the frame hidden; showing it is a separate step.
    EXPECT_FALSE(mainFrame->IsShown());
    EXPECT_EQ(helper.GetParentWindow(), mainFrame);
    // The helper itself never becomes a window the application waits for.
    EXPECT_EQ(wxTopLevelWindows.Find(&helper), nullptr);

    // The numbers are written out rather than taken from the layout constants, so a change to a
    // constant fails here instead of passing unnoticed.
    const Placement rows[] = {
        {"logo", built.logo, wxRect(0, 0, 101, 30)},
        {"minimise", built.minimise, wxRect(550, 0, 35, 35)},
        {"close", built.close, wxRect(585, 0, 35, 35)},
        {"file label", built.file, wxRect(20, 370, 180, 14)},
        {"rate label", built.rate, wxRect(290, 376, 110, 15)},
        {"time label", built.time, wxRect(408, 376, 45, 15)},
        {"gauge", built.gauge, wxRect(20, 398, 444, 20)},
        {"download", built.download, wxRect(467, 375, 135, 47)},
        {"resume", built.resume, wxRect(467, 375, 135, 47)},
        {"pause", built.pause, wxRect(467, 375, 135, 47)},
        {"folder text", built.folderText, wxRect(20, 430, 444, 22)},
        {"folder button", built.folderButton, wxRect(470, 430, 100, 13)},
        {"forum link", built.forum, wxRect(22, 475, 100, 15)},
        {"register link", built.registration, wxRect(130, 475, 80, 15)},
    };
    std::vector<int> ids;
    for (const Placement& row : rows) {
        SCOPED_TRACE(row.what);
        // Must be fatal, because the next lines dereference the pointer.
        ASSERT_NE(row.control, nullptr);
        EXPECT_EQ(row.control->GetParent(), mainFrame);
        EXPECT_EQ(row.control->GetRect(), row.expected);
        ids.push_back(row.control->GetId());
    }
    // Sorting puts equal ids side by side, which is what adjacent_find looks for. Two controls
    // with one id could not be told apart by handlers bound to an id.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "ids are shared";
}

TEST_F(LayoutBuildTest, TextsTemplatesAndVisibility) {
    AddEveryCtrl();
    // Has to be added before BuildAll, because the file label takes its first text from NOFILE
    // when it is created.
    language.AddMessage("NOFILE", Message{wxNullFont, wxColour(), "No file yet"});
    BuildAll();
    EXPECT_EQ(built.file->GetLabel(), "No file yet");
    // The label starts with a fixed text, while the template with its placeholder is handed back
    // separately for later updates. The time label and its format work the same way.
    EXPECT_EQ(built.rate->GetLabel(), "0KBps");
    EXPECT_EQ(built.rateTemplate, "Speed: #{speed}/s");
    EXPECT_EQ(built.time->GetLabel(), "00:00:00");
    EXPECT_EQ(built.timeFormat, "%H:%M:%S");
    EXPECT_EQ(built.progressTemplate, "#{downloaded} / #{total}");
    EXPECT_EQ(built.download->GetLabel(), "Download now");
    EXPECT_EQ(built.folderButton->GetLabel(), "Change folder");
    // Of the three buttons in the same place, the helper itself hides only pause.
    EXPECT_TRUE(built.download->IsShown());
    EXPECT_TRUE(built.resume->IsShown());
    EXPECT_FALSE(built.pause->IsShown());

    EXPECT_EQ(built.folderText->GetValue(), "/home/player/Games");
    EXPECT_FALSE(built.folderText->IsEditable());
    EXPECT_EQ(built.folderText->GetName(), "text");

    EXPECT_EQ(built.forum->GetLabel(), "Forum");
    EXPECT_EQ(built.forum->GetURL(), "https://forum.example.com/Download now");
    EXPECT_EQ(built.forum->GetName(), "forum_link");
    EXPECT_EQ(built.forum->GetNormalColour(), wxColour("#C0C0C0"));
    EXPECT_EQ(built.forum->GetHoverColour(), wxColour("#F62E2E"));
    EXPECT_EQ(built.registration->GetURL(), "https://example.com/register");
    EXPECT_EQ(built.registration->GetName(), "register_link");
}

// The forum ctrl has an empty href, so its address comes from the first link target. The targets
// must be set before BuildAll, because a link gets its address when it is created.
TEST_F(LayoutBuildTest, LinksWithoutHrefLeadToTheBuildsTargets) {
    AddCtrl("forum_link", "Forum");
    AddCtrl("register_link", "Register", "https://example.com/own-register");
    helper.SetLinkTargets({"https://studio.example/forum", "https://studio.example/register"});
    BuildAll();
    EXPECT_EQ(built.forum->GetURL(), "https://studio.example/forum");
    // The configuration's own href wins.
    EXPECT_EQ(built.registration->GetURL(), "https://example.com/own-register");
}

struct GaugeCase {
    uint64_t total;
    uint64_t done;
    const char* caption;
    // A whole percentage: 1024 of 3072 is 33.3 and is given as 33.
    double percent;
};

std::ostream& operator<<(std::ostream& out, const GaugeCase& c) {
    return out << c.total << "_" << c.done;
}

// The fixture already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second testing::Test base.
class GaugeStartTest : public LayoutBuildTest, public testing::WithParamInterface<GaugeCase> {};

TEST_P(GaugeStartTest, CaptionAndPercentFromAmounts) {
    AddEveryCtrl();
    BuildAll(GetParam().total, GetParam().done);
    ASSERT_NE(built.gauge, nullptr);
    EXPECT_EQ(built.gauge->GetLabel(), GetParam().caption);
    EXPECT_DOUBLE_EQ(built.gauge->GetPercent(), GetParam().percent);
}

// A done amount of 0 is written as a plain "0", while a total of 0 reads "Not available". With an
// unknown total the gauge stays at 0 percent even when bytes have arrived, so there is no division
// by zero.
INSTANTIATE_TEST_SUITE_P(Cases, GaugeStartTest,
                         testing::Values(GaugeCase{0, 0, "0 / Not available", 0},
                                         GaugeCase{4096, 0, "0 / 4.0 KB", 0},
                                         GaugeCase{3072, 1024, "1.0 KB / 3.0 KB", 33},
                                         GaugeCase{0, 1024, "1.0 KB / Not available", 0}));

TEST_F(LayoutBuildTest, MissingCtrlsCreateNothing) {
    // Only the controls that need no configuration are made.
    BuildAll();
    // The record is empty here. The frame, the logo and the two title buttons must exist all the
    // same, so that the window can still be closed.
    EXPECT_NE(mainFrame, nullptr);
    EXPECT_NE(built.logo, nullptr);
    EXPECT_NE(built.minimise, nullptr);
    EXPECT_NE(built.close, nullptr);
    EXPECT_EQ(built.file, nullptr);
    EXPECT_EQ(built.rate, nullptr);
    EXPECT_EQ(built.time, nullptr);
    EXPECT_EQ(built.gauge, nullptr);
    EXPECT_EQ(built.download, nullptr);
    EXPECT_EQ(built.resume, nullptr);
    EXPECT_EQ(built.pause, nullptr);
    EXPECT_EQ(built.folderText, nullptr);
    EXPECT_EQ(built.folderButton, nullptr);
    EXPECT_EQ(built.forum, nullptr);
    EXPECT_EQ(built.registration, nullptr);
    // A control that is not created must leave the caller's template untouched as well.
    EXPECT_EQ(built.rateTemplate, "unset");
    EXPECT_EQ(built.progressTemplate, "unset");
    // BuildAll makes no web view, so it is tried separately. Both the returned pointer and the
    // output argument must be null.
    wxWebView* view = nullptr;
    EXPECT_EQ(helper.CreateWebView(&view, kWebView.Position(), kWebView.Size()), nullptr);
    EXPECT_EQ(view, nullptr);
    // The three fixed children only.
    EXPECT_EQ(mainFrame->GetChildren().size(), 3u);
}

TEST_F(LayoutBuildTest, NothingBeforeTheMainFrame) {
    // With the record filled, the missing parent is the only reason left for creating nothing.
    AddEveryCtrl();
    ImageLabel* logo = nullptr;
    ImageButton* download = nullptr;
    EXPECT_EQ(helper.CreateLogo(&logo, kLogo.Position(), kLogo.Size()), nullptr);
    EXPECT_EQ(
        helper.CreateDownloadButton(&download, kActionButton.Position(), kActionButton.Size(), {}),
        nullptr);
    EXPECT_EQ(logo, nullptr);
    EXPECT_EQ(download, nullptr);
}

// A release of the left button over a button clicks it; the click reaches the
// handler given to the builder, through the owner, for that button only.
TEST_F(LayoutBuildTest, ClicksReachTheirHandlers) {
    AddEveryCtrl();
    helper.CreateMainFrame(&mainFrame);
    ImageButton* download = nullptr;
    ImageButton* pause = nullptr;
    std::vector<std::string> clicked;
    // The two buttons cover the same rectangle, and each handler records its own name, so a click
    // that reached the wrong one would show in the list.
    helper.CreateDownloadButton(&download, kActionButton.Position(), kActionButton.Size(),
                                [&](wxCommandEvent&) { clicked.push_back("download"); });
    helper.CreatePauseButton(&pause, kActionButton.Position(), kActionButton.Size(),
                             [&](wxCommandEvent&) { clicked.push_back("pause"); });
    ASSERT_NE(download, nullptr);
    ASSERT_NE(pause, nullptr);
    mainFrame->Show();

    // The mouse events are handed straight to the button's handler, so the test does not depend on
    // the real pointer. The point (10, 10) lies inside the 135 by 47 button.
    for (wxEventType type : {wxEVT_ENTER_WINDOW, wxEVT_LEFT_DOWN, wxEVT_LEFT_UP}) {
        wxMouseEvent event(type);
        event.SetEventObject(download);
        event.SetPosition(wxPoint(10, 10));
        download->GetEventHandler()->ProcessEvent(event);
    }
    ASSERT_TRUE(PumpUntil([&] { return !clicked.empty(); }));
    // The predicate never holds, so this keeps handling events for the full 50 ms. A second click
    // or one on pause would have time to arrive and spoil the comparison below.
    PumpUntil([] { return false; }, 50);
    EXPECT_EQ(clicked, std::vector<std::string>{"download"});
}

}  // namespace
