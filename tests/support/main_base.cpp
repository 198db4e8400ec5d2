// Test entry for headless tests: wxBase and libcurl set up once per process.
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <wx/init.h>
#include <wx/log.h>

int main(int argc, char** argv) {
    // The test servers run in this process: a client that hangs up mid-reply
    // must fail the test, not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    testing::InitGoogleTest(&argc, argv);
    wxInitializer toolkit(argc, argv);
    if (!toolkit.IsOk()) {
        return 2;
    }
    wxAssertHandler_t previous = wxSetAssertHandler(
        [](const wxString& file, int line, const wxString&, const wxString& cond,
           const wxString& msg) { ADD_FAILURE_AT(file.utf8_str(), line) << cond << " " << msg; });
    (void)previous;
    curl_global_init(CURL_GLOBAL_ALL);
    const int result = RUN_ALL_TESTS();
    curl_global_cleanup();
    // Like the program itself, end without static destruction: the toolkit
    // destroys its thread-list lock there, after detached workers last took it,
    // with nothing a race detector can see ordering the two.
    std::fflush(nullptr);
    std::_Exit(result);
}
