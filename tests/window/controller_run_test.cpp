// Starting, pausing, resuming and stopping a download, errors, and the second
// start that resumes it.
#include "window/controller_fixture.h"

#include <cstdlib>
#include <filesystem>

#include "controls/image_button.h"
#include "download/status.h"
#include "download/worker_events.h"
#include "support/log_capture.h"

namespace {

using enum DownloadState;

// Every file in these tests has these 400000 bytes. A reply held at byte 100000 therefore leaves
// 300000 still to come, and a finished file is checked by comparing it with this string.
const std::string kPayload = test::TestServer::PatternBytes(0, 400000);

// A server that sends the first bytes and then holds the reply, so that the
// download is still running while the test acts.
ControllerTest::ServedFile Stalling(const std::string& name, std::chrono::seconds stall) {
    test::BodyOptions options;
    // StartStalled waits for this same count, and tests compare the partial file and the server's
    // total against it, so the numbers have to change together.
    options.faultAfter = 100000;
    options.stall = stall;
    // Only the first reply is held. The request that a resume makes for the rest is answered
    // without another stall.
    options.faultyReplies = 1;
    return {name, kPayload, options};
}

// The tests drive the window through a probe and pump events until the fixture's exits counter or
// the server's byte count shows the expected progress. PumpUntil is needed because the worker's
// notices reach the window as events, while results of a click are checked right after it.
class RunTest : public ControllerTest {
  protected:
    // Starts the download into the sandbox and waits until the server holds
    // the reply.
    void StartStalled(std::chrono::seconds stall = std::chrono::seconds(60)) {
        // With a.bin held in front, b.bin has not begun while a test acts. The 60 second default
        // suits tests that stop during the hold; those that let the download run to its end pass 3
        // seconds.
        Configure({Stalling("a.bin", stall), {"b.bin", kPayload}});
        OpenWindow();
        DownloadWindowProbe probe = Probe();
        probe.ChooseFolder(DownloadFolder());
        probe.Click(probe.DownloadButton());
        // On once the sizes are known and fit (a short download may be over by then).
        ASSERT_TRUE(PumpUntil([&] { return probe.State() != Sizing; }));
        // Falling back to Idle would mean that the start was given up. ASSERT leaves only this
        // helper, so the failure is recorded but the calling test goes on.
        ASSERT_NE(probe.State(), Idle);
        // The state alone does not show that data has moved, so the server's count decides when
        // the hold has been reached.
        ASSERT_TRUE(PumpUntil([&] { return server.BodyBytesSent() >= 100000; }));
    }
    uint64_t PartialSize() const {
        std::error_code ignored;
        const auto size = std::filesystem::file_size(box.Join("downloads/a.bin"), ignored);
        // With the error code the call does not throw, and a missing file counts as 0 bytes. The
        // size returned on an error is not usable, hence the test of the code first.
        return ignored ? 0 : size;
    }
};

TEST_F(RunTest, PauseHoldsTheDownloadAndResumeContinuesIt) {
    StartStalled(std::chrono::seconds(3));
    DownloadWindowProbe probe = Probe();
    EXPECT_FALSE(probe.DownloadButton()->IsShown());
    EXPECT_TRUE(probe.PauseButton()->IsShown());
    // The label follows from a notice of the worker, so it is waited for, unlike the buttons
    // above.
    EXPECT_TRUE(PumpUntil([&] { return probe.FileLabel() == "a.bin"; }));

    probe.Click(probe.PauseButton());
    EXPECT_EQ(probe.State(), PausedByUser);
    EXPECT_FALSE(probe.PauseButton()->IsShown());
    EXPECT_TRUE(probe.ResumeButton()->IsShown());

    probe.Click(probe.ResumeButton());
    // A resumed download has a state of its own and does not return to Downloading, so code that
    // asks whether a download runs has to accept both.
    EXPECT_EQ(probe.State(), ResumedByUser);
    EXPECT_TRUE(probe.PauseButton()->IsShown());
    EXPECT_FALSE(probe.ResumeButton()->IsShown());
    ASSERT_TRUE(PumpUntil([&] { return exits > 0; }, std::chrono::seconds(90)));
    EXPECT_EQ(test::Sandbox::ReadFile(box.Join("downloads/a.bin")), kPayload);
    EXPECT_EQ(test::Sandbox::ReadFile(box.Join("downloads/b.bin")), kPayload);
}

TEST_F(RunTest, StopWithYesKeepsTheFilesAndRecordsTheResume) {
    StartStalled();
    DownloadWindowProbe probe = Probe();
    // The expected boxes are answered in this order: the question with Yes, then the message about
    // the shortcut. A box that is missing or differs fails the test.
    wxTEST_DIALOG(probe.Click(probe.CloseButton()),
                  ExpectMessage(Text("S_ARE_YOU_SURE_MESSAGE"), "Stop", wxYES),
                  ExpectMessage(Text("S_ARE_YOU_SURE_MESSAGE_YES"), "Shortcut Created", wxOK));
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(exitStatus, 0);
    EXPECT_EQ(probe.State(), Exiting);
    // The worker must have ended before the size is read, or the file could still grow between
    // this reading and the comparison with the record.
    EXPECT_FALSE(probe.WorkerAlive());
    const uint64_t kept = PartialSize();
    EXPECT_EQ(kept, 100000u);
    const std::string record = test::Sandbox::ReadFile(ResumeFile());
    // The record has to agree with the file on disk, because the next start continues from there:
    // 100000 bytes kept means a request from byte 100000.
    EXPECT_NE(record.find("downloaded_size=\"" + std::to_string(kept) + "\""), std::string::npos)
        << record;
    EXPECT_NE(record.find(DownloadFolder()), std::string::npos);
    const std::string entry = test::Sandbox::ReadFile(DesktopEntry());
    EXPECT_NE(entry.find("Name=Resume Controller Test"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\"--from-test\""), std::string::npos) << entry;
    EXPECT_TRUE(std::filesystem::exists(ApplicationsEntry()));

    // The next start finds the record and offers to resume.
    CloseWindow();
    // The first window is closed before the settings are read anew, as in a real second start. The
    // new window needs a probe of its own.
    Reload();
    ASSERT_TRUE(resume->loaded);
    OpenWindow();
    DownloadWindowProbe second = Probe();
    EXPECT_EQ(second.Folder(), DownloadFolder());
    EXPECT_TRUE(second.StartPending());
    EXPECT_FALSE(second.DownloadButton()->IsShown());
    EXPECT_TRUE(second.ResumeButton()->IsShown());
    // The partial file lies in the recorded folder, so a resume leaves no choice of another one.
    EXPECT_TRUE(second.FolderButton()->IsDisabled());
    second.Click(second.ResumeButton());
    // The size query may already be over when the click returns, so either state is right.
    EXPECT_TRUE(second.State() == Sizing || second.State() == Downloading);
    // The counter still holds the 1 from the stop above, so the finished download is the second
    // exit. Waiting for more than 0 would return at once.
    ASSERT_TRUE(PumpUntil([&] { return exits > 1; }, std::chrono::seconds(60)));
    EXPECT_EQ(test::Sandbox::ReadFile(box.Join("downloads/a.bin")), kPayload);
    const std::vector<test::RequestRecord> requests = server.Requests("/files/a.bin");
    ASSERT_FALSE(requests.empty());
    // A search by rfind from position 0 matches only at the start, so 0 means the header begins
    // with "bytes=100000-". The last request is taken because the first run's requests are in the
    // list too.
    EXPECT_EQ(requests.back().Header("Range").rfind("bytes=" + std::to_string(kept) + "-", 0), 0u);
    // Finished: no record and no shortcut are left behind.
    EXPECT_FALSE(std::filesystem::exists(ResumeFile()));
    EXPECT_FALSE(std::filesystem::exists(DesktopEntry()));
    EXPECT_FALSE(std::filesystem::exists(ApplicationsEntry()));
}

TEST_F(RunTest, StopWithNoDeletesTheFilesAndTheRecord) {
    // A record exists beforehand, so its absence at the end shows a deletion and not merely that
    // none was written.
    box.WriteFile("state/resumer.xml", "<resume/>");
    StartStalled();
    DownloadWindowProbe probe = Probe();
    wxTEST_DIALOG(probe.Click(probe.CloseButton()),
                  ExpectMessage(Text("S_ARE_YOU_SURE_MESSAGE"), "Stop", wxNO));
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(exitStatus, 0);
    EXPECT_FALSE(probe.WorkerAlive());
    EXPECT_FALSE(std::filesystem::exists(box.Join("downloads/a.bin")));
    EXPECT_FALSE(std::filesystem::exists(ResumeFile()));
    EXPECT_FALSE(std::filesystem::exists(DesktopEntry()));
}

TEST_F(RunTest, StopWithNoDeletesWhatItCanAndLogsTheRest) {
    // The order matters: first.bin must be complete on disk before the hold in a.bin, so that the
    // stop finds one whole and one partial file.
    Configure({{"first.bin", kPayload}, Stalling("a.bin", std::chrono::seconds(60))});
    OpenWindow();
    DownloadWindowProbe probe = Probe();
    probe.ChooseFolder(DownloadFolder());
    probe.Click(probe.DownloadButton());
    // That is 400000 + 100000 = 500000 bytes: all of first.bin and the part of a.bin before the
    // hold.
    ASSERT_TRUE(PumpUntil([&] { return server.BodyBytesSent() >= kPayload.size() + 100000; }));
    const std::string stuck = box.Join("downloads/first.bin");
    // Immutable: not even root may delete it.
    if (std::system(("chattr +i '" + stuck + "' 2>/dev/null").c_str()) != 0) {
        GTEST_SKIP() << "no immutable files on this file system";
    }
    test::LogCapture log;
    wxTEST_DIALOG(probe.Click(probe.CloseButton()),
                  ExpectMessage(Text("S_ARE_YOU_SURE_MESSAGE"), "Stop", wxNO));
    // The flag is cleared before the checks, whatever their outcome, since the sandbox could not
    // be removed with an immutable file in it.
    std::system(("chattr -i '" + stuck + "'").c_str());
    EXPECT_EQ(exits, 1);
    EXPECT_TRUE(std::filesystem::exists(stuck));
    EXPECT_TRUE(log.HasLineEndingWith("Cleanup : Fail to delete file " + stuck));
    // One file that cannot be deleted does not keep the other from being deleted.
    EXPECT_FALSE(std::filesystem::exists(box.Join("downloads/a.bin")));
}

TEST_F(RunTest, StopWithCancelGoesOnDownloading) {
    StartStalled(std::chrono::seconds(3));
    DownloadWindowProbe probe = Probe();
    wxTEST_DIALOG(probe.Click(probe.CloseButton()),
                  ExpectMessage(Text("S_ARE_YOU_SURE_MESSAGE"), "Stop", wxCANCEL));
    // Cancel must leave the state, the exit count and the worker as they were; the short hold then
    // lets the same download run to its end.
    EXPECT_EQ(probe.State(), Downloading);
    EXPECT_EQ(exits, 0);
    EXPECT_TRUE(probe.WorkerAlive());
    // The same prompt answers a close request of the window manager.
    wxTEST_DIALOG(probe.RequestClose(),
                  ExpectMessage(Text("S_ARE_YOU_SURE_MESSAGE"), "Stop", wxCANCEL));
    EXPECT_EQ(probe.State(), Downloading);
    ASSERT_TRUE(PumpUntil([&] { return exits > 0; }, std::chrono::seconds(90)));
    EXPECT_EQ(test::Sandbox::ReadFile(box.Join("downloads/b.bin")), kPayload);
}

// After a pause and a resume the download still runs: a close request asks
// first, as the close button does, and Yes keeps everything for later.
TEST_F(RunTest, ACloseRequestAfterAResumeAsksFirst) {
    StartStalled();
    DownloadWindowProbe probe = Probe();
    probe.Click(probe.PauseButton());
    probe.Click(probe.ResumeButton());
    ASSERT_EQ(probe.State(), ResumedByUser);
    wxTEST_DIALOG(probe.RequestClose(),
                  ExpectMessage(Text("S_ARE_YOU_SURE_MESSAGE"), "Stop", wxCANCEL));
    EXPECT_EQ(exits, 0);
    // Cancel returns to the resumed state, so the second close request has to ask again.
    EXPECT_EQ(probe.State(), ResumedByUser);
    wxTEST_DIALOG(probe.RequestClose(),
                  ExpectMessage(Text("S_ARE_YOU_SURE_MESSAGE"), "Stop", wxYES),
                  ExpectMessage(Text("S_ARE_YOU_SURE_MESSAGE_YES"), "Shortcut Created", wxOK));
    EXPECT_EQ(exits, 1);
    EXPECT_FALSE(probe.WorkerAlive());
    EXPECT_TRUE(std::filesystem::exists(ResumeFile()));
    EXPECT_TRUE(std::filesystem::exists(DesktopEntry()));
    EXPECT_TRUE(std::filesystem::exists(box.Join("downloads/a.bin")));
}

TEST_F(RunTest, ACloseRequestBeforeAnyStartEndsAtOnce) {
    Configure({{"a.bin", kPayload}});
    OpenWindow();
    DownloadWindowProbe probe = Probe();
    // No dialog is expected here, so a prompt would fail the test: with nothing started there is
    // nothing to ask about.
    probe.RequestClose();
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(exitStatus, 0);
    EXPECT_TRUE(server.Requests("/files/a.bin").empty());
}

TEST_F(RunTest, AFailedDownloadTellsTheUserAndRecordsTheResume) {
    // The server fails while the connectivity check passes: three attempts.
    // (A failing check is a lost network, which is waited for.)
    Configure({{"a.bin", kPayload}, {"b.bin", kPayload, {}, 500}});
    OpenWindow();
    DownloadWindowProbe probe = Probe();
    probe.ChooseFolder(DownloadFolder());
    probe.Click(probe.DownloadButton());
    wxTEST_DIALOG(EXPECT_TRUE(PumpUntil([&] { return exits > 0; })),
                  ExpectMessage(Text("E_UNEXPECTED"), "Error", wxOK));
    EXPECT_EQ(exitStatus, 0);
    // a.bin comes first and is finished before b.bin fails, so its 400000 bytes are the whole
    // amount that the record can hold.
    EXPECT_EQ(test::Sandbox::ReadFile(box.Join("downloads/a.bin")), kPayload);
    // This overload throws for a missing file, so the check also requires that b.bin was created.
    // Nothing of the error reply may end up in it.
    EXPECT_EQ(std::filesystem::file_size(box.Join("downloads/b.bin")), 0u);
    const std::string record = test::Sandbox::ReadFile(ResumeFile());
    EXPECT_NE(record.find("downloaded_size=\"" + std::to_string(kPayload.size()) + "\""),
              std::string::npos)
        << record;
    EXPECT_TRUE(std::filesystem::exists(DesktopEntry()));
}

// A real box runs a nested event loop, so the worker's next notices arrive
// while it is open; the hook answers it after delivering them the same way.
class AnswerAfter : public wxExpectModalBase<wxMessageDialog, AnswerAfter> {
  public:
    // OnInvoked is const and can only call the stored function, so its effects go through whatever
    // the function captured.
    AnswerAfter(wxString caption, std::function<void()> meanwhile)
        : caption(std::move(caption)), meanwhile(std::move(meanwhile)) {}

  protected:
    int OnInvoked(wxMessageDialog* dialog) const override {
        EXPECT_EQ(dialog->GetTitle(), caption);
        // This runs before the answer is returned, so the window is still inside its call that
        // shows the box when the notices arrive.
        meanwhile();
        return wxID_OK;
    }

  private:
    wxString caption;
    std::function<void()> meanwhile;
};

TEST_F(RunTest, NoticesThatArriveUnderTheFailureBoxWaitForIt) {
    // The hold keeps the real worker from finishing, so the notices that matter are the ones made
    // by hand below.
    StartStalled();
    DownloadWindowProbe probe = Probe();
    Status failure;
    failure.kind = StatusKind::Error;
    failure.failureKey = "E_UNEXPECTED";
    Status ended;
    ended.kind = StatusKind::Ended;
    // The unexpected-box hook fails the test if a second box opens.
    wxTEST_DIALOG(probe.Notify(ID_DOWNLOAD_STATUS, failure), AnswerAfter("Error", [&] {
                      // A repeated failure must not open a second box, and the end notice must not
                      // close the window while its handler is still waiting for the first.
                      probe.Notify(ID_DOWNLOAD_STATUS, failure);
                      probe.Notify(ID_DOWNLOAD_END, ended);
                      EXPECT_EQ(exits, 0);  // nothing ends under the box
                  }));
    // Two failures and an end notice together lead to exactly one exit, after the box is answered.
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(exitStatus, 0);
    EXPECT_TRUE(std::filesystem::exists(ResumeFile()));
}

TEST_F(RunTest, ANetworkLostForGoodSaysSoInTheFailureBox) {
    StartStalled();
    DownloadWindowProbe probe = Probe();
    Status waiting;
    waiting.kind = StatusKind::WaitingForNetwork;
    probe.Notify(ID_DOWNLOAD_STATUS, waiting);
    EXPECT_EQ(probe.FileLabel(), Text("S_WAITNETWORK"));
    // No data flows during the wait, so the rate and the remaining time are blanked instead of
    // keeping their last values.
    EXPECT_EQ(probe.RateLabel(), "");
    EXPECT_EQ(probe.TimeLabel(), "");
    Status failure;
    failure.kind = StatusKind::Error;
    // The key selects the text of the box: the same kind of notice with E_UNEXPECTED shows the
    // general message.
    failure.failureKey = "E_NETWORKLOST";
    wxTEST_DIALOG(probe.Notify(ID_DOWNLOAD_STATUS, failure),
                  ExpectMessage(Text("E_NETWORKLOST"), "Error", wxOK));
    EXPECT_EQ(exits, 1);
    EXPECT_TRUE(std::filesystem::exists(ResumeFile()));
}

TEST_F(RunTest, AFileWithoutLengthGoesByItsConfiguredSize) {
    test::BodyOptions noLength;
    noLength.sendLength = false;
    Configure({{"a.bin", kPayload, noLength}});
    OpenWindow();
    DownloadWindowProbe probe = Probe();
    probe.ChooseFolder(DownloadFolder());
    probe.Click(probe.DownloadButton());
    ASSERT_TRUE(PumpUntil([&] { return exits > 0; }, std::chrono::seconds(60)));
    // The configuration's size stood in for the length the server does not give.
    EXPECT_EQ(probe.BytesNeeded(), static_cast<int64_t>(kPayload.size()));
    EXPECT_EQ(test::Sandbox::ReadFile(box.Join("downloads/a.bin")), kPayload);
    // An exact count also shows that the missing length caused neither a second query nor another
    // attempt at the file.
    EXPECT_EQ(server.Requests("/files/a.bin").size(), 2u);  // the size query and the file
}

}  // namespace
