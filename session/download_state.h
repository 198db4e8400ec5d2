// The states a download goes through.
#pragma once

#include <cstdint>

// Scoped, so that its names meet no macro of the toolkit's headers. 3 and 4
// are not used; 13 and up are the states between the documented ones.
enum class DownloadState : int32_t {
    Idle = 0,
    Downloading = 1,
    PausedByUser = 2,
    ResumedByUser = 5,
    StopKeepFiles = 6,
    StopDeleteFiles = 7,
    StopOnError = 8,
    DownloadDone = 9,
    Extracting = 10,
    AllDone = 11,
    Exiting = 12,
    // A resume record was loaded: the worker asks the sizes (and waits once it
    // knows them) until the resume button lets it go.
    Armed = 13,
    // The download button was pressed: the worker asks the sizes; the free
    // space is checked before it may write.
    Sizing = 14,
    // The stop prompt is open; the state before it is kept to return to.
    Stopping = 15,
};
inline constexpr int kDownloadStateCount = 16;
