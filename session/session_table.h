// The install session's state table: what every event does in every state.
#pragma once

#include <cstdint>

#include "session/download_state.h"

// What can happen to a session: the player's clicks and answers, the workers'
// notices and the results of the checks the session makes on them.
enum class SessionEvent : int {
    Arm,       // shown with a resume record loaded
    Download,  // download button, folder validated
    Pause,     // pause button
    Resume,    // resume button
    Close,     // close button or a close request of the window manager
    StopYes,   // the stop prompt answered
    StopNo,
    StopCancel,
    StartFailed,   // a worker could not be started
    Sized,         // the worker knows the sizes, and they fit on the disk
    DiskFull,      // the worker knows the sizes, and they do not fit
    Transfer,      // Started, Resumed or Progress
    PausedNotice,  // the worker has paused a file
    FileDone,
    Ended,    // the download worker ended without finishing
    Failure,  // the download worker failed (Error)
    DownloadComplete,
    ExtractNotice,   // ExtractStarted, ExtractProgress or ExtractStopped
    ExtractDone,     // every archive extracted
    ExtractDamaged,  // an archive could not be extracted (CRC, size, directory, method...)
    ExtractDiskFull,
};
inline constexpr int kSessionEventCount = 21;

// What the session does. Each is one function of InstallSession.
enum class SessionAction : uint8_t {
    Ignore,        // nothing (a click or notice the state does not expect)
    Show,          // display and report the notice
    ShowOnly,      // display it, no report (the failure's end is already told)
    Arm,           // start the worker: it sizes, then waits for the resume button
    Start,         // rebuild the items, start the worker: it sizes
    Go,            // let an armed worker go (or start it anew when it could not start)
    Pause,         // pause the workers
    Resume,        // resume the workers (and let a sized worker go)
    Prompt,        // pause the workers and ask whether to stop
    Keep,          // stop, record the resume, make the shortcut, tell, end
    Discard,       // stop, delete record, shortcut and files, end
    Return,        // the prompt was cancelled: back to the state before it
    Hold,          // a worker's end that waits for the prompt's answer
    Quit,          // stop the workers, end (nothing was downloaded)
    Release,       // the sizes fit: let the worker write
    NoteSized,     // the sizes fit: keep the worker waiting (paused or armed)
    NoSpace,       // the sizes do not fit: tell, end as before any start
    StartRefused,  // tell that nothing could start; the state stays
    Fail,          // show and report, tell the failure, record the resume, end
    HandOver,      // start the extraction (or the game when nothing is packed)
    Finish,        // delete record and shortcut, start the game, end
    Damaged,       // delete the damaged archives, record the rest, tell, end
    ExtractFull,   // keep the archives and the record, tell, end
};

// The action of event in state.
SessionAction ActionFor(DownloadState state, SessionEvent event);
