/*
 * Prepares what the layout builder needs, and runs the event loop by hand, since the tests have no
 * main loop of their own. SetUp hands the helper pointers to the fixture's record and language, so
 * ctrls and messages added later, but before a control is built, still count.
 */
#include "layout_fixture.h"

#include <chrono>
#include <thread>

#include <wx/app.h>

#include "controls/regular_window.h"

void LayoutTest::SetUp() {
    record.title = "Tidewell Test";
    record.colour = wxColour("#101820");
    language.AddMessage("DOWNLOAD", Message{wxNullFont, wxColour(), "Download now"});
    language.AddMessage("SPEED", Message{wxNullFont, wxColour(), "Speed"});
    helper.SetOwner(&owner);
    helper.SetWindowRecord(&record);
    helper.SetLanguage(&language);
}

void LayoutTest::TearDown() {
    // Destroy only schedules a top-level window for deletion. The short pump afterwards, with a
    // predicate that never holds, gives the toolkit time to carry it out before the next test.
    if (mainFrame) {
        mainFrame->Destroy();
        mainFrame = nullptr;
    }
    PumpUntil([] { return false; }, 20);
}

CtrlEntry& LayoutTest::AddCtrl(const wxString& id, const wxString& text, const wxString& href) {
    CtrlEntry ctrl;
    ctrl.id = id;
    ctrl.text = text;
    ctrl.href = href;
    ctrl.font = *wxNORMAL_FONT;
    ctrl.colour = wxColour("#C0C0C0");
    record.controls.push_back(ctrl);
    // Refers to the stored entry, so a caller can still change the ctrl.
    return record.controls.back();
}

void LayoutTest::AddEveryCtrl() {
    AddCtrl("webview", "<html><body><p id='x'>Welcome</p></body></html>");
    AddCtrl("download_file", "${NOFILE}");
    AddCtrl("download_rate", "${SPEED}: #{speed}/s");
    AddCtrl("remaining_time", "%H:%M:%S");
    AddCtrl("progress_text", "#{downloaded} / #{total}");
    AddCtrl("DOWNLOAD", "${DOWNLOAD}");  // ids compare ignoring case
    AddCtrl("resume", "Resume");
    AddCtrl("pause", "Pause");
    AddCtrl("download_text", "");
    AddCtrl("download_select", "Change folder");
    AddCtrl("forum_link", "Forum", "https://forum.example.com/${DOWNLOAD}");
    AddCtrl("register_link", "Register", "https://example.com/register");
    AddCtrl("resumer_name", "Resume the game");
}

bool PumpUntil(const std::function<bool()>& predicate, int milliseconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // The predicate is tested before the deadline, so an already true one succeeds even with no
    // time left.
    while (!predicate()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        wxTheApp->ProcessPendingEvents();
        wxTheApp->Yield(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}
