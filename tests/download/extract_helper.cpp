// Extracts one archive in its own process, so that a test can run it as
// another user:  tidewell_extract_helper ARCHIVE
// Exit code: 0 done, 1 failed, 2 too little disk space, 64 bad usage.
#include <cstdio>

#include <wx/init.h>
#include <wx/log.h>

#include "download/zip_extract.h"

int main(int argc, char** argv) {
    wxInitializer toolkit(argc, argv);
    if (!toolkit.IsOk() || argc != 2) {
        std::fprintf(stderr, "usage: tidewell_extract_helper ARCHIVE\n");
        return 64;
    }
    wxLog::SetActiveTarget(new wxLogStderr);
    const ExtractResult result = ExtractArchive(wxString::FromUTF8(argv[1]), {});
    wxLog::FlushActive();
    return result == ExtractResult::Done ? 0 : result == ExtractResult::DiskFull ? 2 : 1;
}
