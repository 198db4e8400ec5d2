// The start-up sequence's test fixture: documents in a sandbox, the data
// folder below it, and every message box answered and recorded.
#pragma once

#include <string>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/datetime.h>
#include <wx/filefn.h>
#include <wx/toplevel.h>

#include "app/services.h"
#include "box_recorder.h"
#include "scoped_env.h"
#include "support/sandbox.h"

namespace test {

inline const char kLanguage[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<language default="en">
  <lang code="en">
    <msg id="E_INIT">Start-up failed.</msg>
    <msg id="E_RERUN">Already running.</msg>
    <msg id="E_DOWNLOAD">Get the new downloader.</msg>
    <msg id="E_UNEXPECTED">Unexpected.</msg>
  </lang>
</language>
)";

inline const char kLanguageWithoutInit[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<language default="en"><lang code="en"><msg id="E_RERUN">Already running.</msg></lang></language>
)";

inline std::string GameConfigText(const std::string& version) {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<game>
  <patch version=")" +
           version + R"(" url="" hash=""/>
  <files>
    <file group="g" id="1" url="http://127.0.0.1:9/game.zip.001" hash="AB"/>
    <file group="g" id="2" url="http://127.0.0.1:9/game.zip.002" hash="CD"/>
  </files>
  <actions><action type="uncompress" target="game.zip.001"/></actions>
  <window id="main" title="T"><ctrl id="download">Download</ctrl></window>
</game>
)";
}

inline const wxString kFixedFailure =
    "An unknown error occurred during initialization. \r\nPlease restart the downloader.";

// The data folder lives in the sandbox; every fixture has its own
// configuration location, so its guard and folder are its own too.
class StartupTest : public ::testing::Test {
  protected:
    ~StartupTest() override {
        // The toolkit owns windows; a test that opened one closes it here.
        for (wxWindow* window : wxTopLevelWindows) {
            window->Destroy();
        }
        // Idle processing deletes the destroyed windows.
        wxTheApp->ProcessIdle();
    }

    std::string WriteLanguage(const std::string& text = kLanguage) {
        return sandbox.WriteFile("language.xml", text);
    }
    std::string WriteConfig(const std::string& version = "1.0") {
        return sandbox.WriteFile("game.xml", GameConfigText(version));
    }
    static wxString DataFolderOf(const std::string& configLocation) {
        return DataFolderPath(InstanceKey(wxString::FromUTF8(configLocation)));
    }
    static wxString TodaysLog(const wxString& folder) {
        return folder + wxDateTime::Now().Format("%Y-%m-%d") + ".log";
    }
    static std::string Read(const wxString& path) {
        return test::Sandbox::ReadFile(std::string(path.utf8_str()));
    }

    bool Run(Services& services) { return services.InitializeServices(); }

    void ExpectOneBox(const wxString& message, const wxString& caption, long icon) {
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        const auto& box = boxes.Boxes()[0];
        EXPECT_EQ(box.message, message);
        EXPECT_EQ(box.caption, caption);
        EXPECT_EQ(box.style & wxICON_MASK, icon);
        EXPECT_TRUE(box.style & wxOK);
        EXPECT_EQ(boxes.OtherDialogs(), 0);
    }

    test::Sandbox sandbox;
    ScopedEnv stateHome{"XDG_STATE_HOME", sandbox.Join("state")};
    test::BoxRecorder boxes;
};

}  // namespace test
