// The states a download window goes through.
#pragma once

#include <cstdint>

// Scoped, so that its names meet no macro of the toolkit's headers.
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
};
