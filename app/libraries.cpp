#include "app/libraries.h"

#include <curl/curl.h>
#include <wx/filesys.h>
#include <wx/fs_inet.h>
#include <wx/image.h>

Libraries::Libraries() {
    wxInitAllImageHandlers();
    wxFileSystem::AddHandler(new wxInternetFSHandler);
    // A failure here shows up as failed transfers later, which are reported there.
    curl_global_init(CURL_GLOBAL_ALL);
}

Libraries::~Libraries() {
    curl_global_cleanup();
}
