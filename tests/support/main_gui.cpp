// Test entry for tests with real windows (run under Xvfb): a toolkit application
// whose assertions, the modal-dialog testing hook's among them, fail the test.
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

namespace {

class TestApp : public wxApp {
  public:
    bool OnInit() override { return true; }
};

}  // namespace

int main(int argc, char** argv) {
    // The test servers run in this process: a client that hangs up mid-reply
    // must fail the test, not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    testing::InitGoogleTest(&argc, argv);
    wxApp::SetInstance(new TestApp());
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
        return 2;
    }
    wxInitAllImageHandlers();
    // The toolkit's default GUI log target would collect lines into a dialog
    // shown at exit, which nobody answers in a test.
    delete wxLog::SetActiveTarget(new wxLogStderr());
    wxSetAssertHandler(
        [](const wxString& file, int line, const wxString&, const wxString& cond,
           const wxString& msg) { ADD_FAILURE_AT(file.utf8_str(), line) << cond << " " << msg; });
    curl_global_init(CURL_GLOBAL_ALL);
    const int result = RUN_ALL_TESTS();
    curl_global_cleanup();
    wxTheApp->OnExit();
    wxEntryCleanup();
    // Like the program itself, end without static destruction: the toolkit
    // destroys its thread-list lock there, after detached workers last took it,
    // with nothing a race detector can see ordering the two.
    std::fflush(nullptr);
    std::_Exit(result);
}
