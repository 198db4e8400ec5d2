// The record every worker notice carries.
#pragma once

#include <cstdint>

#include <wx/string.h>

#include "download/byte_count.h"

// Scoped, so that its names meet no macro or other enum of the toolkit.
enum class StatusKind : int32_t {
    None = 0,
    Started = 1,
    Resumed = 2,
    Progress = 3,
    Paused = 10,
    // No byte has arrived for a while: the worker waits for the network.
    WaitingForNetwork = 11,
    FileDone = 20,
    Ended = 21,
    ExtractStarted = 25,
    ExtractProgress = 26,
    ExtractStopped = 27,
    ExtractDone = 28,
    Error = 30,
};

// A plain value, copied into each event; default-constructed all 0 and empty.
struct Status {
    StatusKind kind = StatusKind::None;
    // kUnknownBytes when one of the job's files has an unknown size.
    uint64_t totalBytes = 0;
    uint64_t doneBytes = 0;
    uint64_t speed = 0;
    // kUnknownBytes when the server gave no length.
    uint64_t fileTotalBytes = 0;
    uint64_t fileDoneBytes = 0;
    wxString url;
    wxString group;
    // Shown as it is: the extraction's label, a finished file's url.
    wxString text;
    // The language key of a failure ("E_UNEXPECTED", "E_DISKFULL", ...), or
    // an extraction's "E_UNSUPPORTED" (shown as "E_UNCOMPRESS", reported as
    // "unsupported"); empty when nothing failed.
    wxString failureKey;

    // doneBytes / totalBytes * 100, truncated; 0 when totalBytes is 0 or unknown.
    int Percent() const {
        return totalBytes == 0 || totalBytes == kUnknownBytes
                   ? 0
                   : static_cast<int>(static_cast<double>(doneBytes) /
                                      static_cast<double>(totalBytes) * 100.0);
    }
    // (totalBytes - doneBytes) * 1000 / speed; 0 when totalBytes or speed is 0
    // or unknown, or when nothing remains (doneBytes may exceed a size the
    // server misreported).
    uint64_t RemainingMilliseconds() const {
        if (totalBytes == 0 || totalBytes == kUnknownBytes || speed == 0 ||
            doneBytes >= totalBytes) {
            return 0;
        }
        return (totalBytes - doneBytes) * 1000 / speed;
    }
};
