// What the install session tells the one who shows it (the download window).
#pragma once

#include <cstdint>

#include <wx/string.h>

#include "download/status.h"
#include "session/download_state.h"

// A message box the session needs. The observer shows it with the language
// text of key and the caption, and answers with wxYES, wxNO, wxCANCEL or wxOK.
struct SessionBox {
    enum class Kind {
        StopPrompt,    // "S_ARE_YOU_SURE_MESSAGE", "Stop", Yes / No / Cancel
        ShortcutMade,  // "S_ARE_YOU_SURE_MESSAGE_YES", "Shortcut Created", OK
        Failure,       // key, "Error", OK (logged as an error too)
        DiskFull,      // "E_DISKFULL", "Error", OK
        NoProgram,     // "S_NO_PROGRAM", "Notice", OK; not shown by a document without it
    };
    Kind kind;
    wxString key;
};

// Every callback runs on the session's thread: the GUI thread that created the
// session and runs the event loop. None is called from a worker. A callback
// may open a box (a nested event loop); the session is prepared for events
// that arrive meanwhile.
class SessionObserver {
  public:
    virtual ~SessionObserver() = default;

    // The session moved to state (the buttons follow it). GUI thread.
    virtual void OnStateChanged(DownloadState state) = 0;
    // The worker has asked every size: total (kUnknownBytes when one is unknown)
    // and done bytes of the whole download. GUI thread.
    virtual void OnSized(uint64_t totalBytes, uint64_t doneBytes) = 0;
    // A worker's notice, to be shown. GUI thread.
    virtual void OnStatus(const Status& status) = 0;
    // Shows box and returns the answer. The observer counts the box as open
    // (InstallSession::BoxOpened and BoxClosed around it). GUI thread.
    virtual int Ask(const SessionBox& box) = 0;
    // The session ends the program: hide the window now. GUI thread; the
    // session then starts the game, lets go of the single-instance guard,
    // sends the reports still queued and ends the process.
    virtual void OnExit() = 0;
};
