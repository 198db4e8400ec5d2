// Tells a stalled transfer from a lost connection.
#pragma once

#include <wx/string.h>

#include "download/curler.h"

// Fetches url up to three times with a CURLer of its own and stops at the
// first success; true when a non-empty document arrived. A location without a
// scheme is a local file: true when it can be read and is not empty. Blocks the
// calling thread (the download worker) for as long as the fetches take, each
// bounded by the CURLer's limits; when abandon answers true the check ends at
// once and answers true (the caller has something else to do than fail).
// Never throws.
bool ProbeConnectivity(const wxString& url, const CURLer::Abandon& abandon = {});
