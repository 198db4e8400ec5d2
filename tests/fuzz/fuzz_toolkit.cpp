/*
 * Brings up wxWidgets and libcurl for a fuzzing process, with the proxy environment changed first
 * so that later fetches find it in place.
 */
#include "fuzz/fuzz_toolkit.h"

#include <cstdio>
#include <cstdlib>

#include <curl/curl.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

namespace test {

void StartToolkitForFuzzing() {
    for (const char* name :
         {"http_proxy", "https_proxy", "all_proxy", "HTTPS_PROXY", "ALL_PROXY"}) {
        setenv(name, "http://127.0.0.1:9", 1);
    }
    // A bypass list inherited from the caller's environment would let the hosts it names skip the
    // closed port.
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");
    // The fuzzer's own options are no business of the toolkit's.
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    wxApp::SetInstance(new wxApp());
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "the toolkit does not start (no X server?)\n");
        std::exit(2);
    }
    curl_global_init(CURL_GLOBAL_ALL);
    wxLog::EnableLogging(false);
}

}  // namespace test
