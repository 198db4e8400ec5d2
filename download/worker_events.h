// Identifiers of the worker notices (wxEVT_THREAD events carrying a Status).
#pragma once

#include <wx/defs.h>

enum WorkerEventId : int {
    ID_DOWNLOAD_STATUS = wxID_HIGHEST + 1001,
    ID_DOWNLOAD_END,
    ID_DOWNLOAD_COMPLETE,
    ID_EXTRACT_STATUS,
    ID_EXTRACT_STOPPED,
    ID_EXTRACT_COMPLETE,
    // The download worker has asked every file's size: the totals it carries
    // are what the download needs.
    ID_DOWNLOAD_SIZED,
};
