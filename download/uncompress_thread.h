// The worker that unpacks the downloaded archives.
#pragma once

#include <memory>
#include <vector>

#include <wx/event.h>
#include <wx/string.h>

#include "download/helper_gate.h"
#include "download/status.h"
#include "download/thread.h"
#include "download/time_checker.h"

// Joins numbered pieces (name.001, .002, ...), extracts each zip archive into
// its own folder and deletes the archives whose extraction succeeded. Queues
// wxEVT_THREAD events with a Status payload to sink: ID_EXTRACT_STATUS
// (ExtractStarted with uncompressingText, ExtractProgress at most every 200 ms),
// ID_EXTRACT_STOPPED (after a stop request) and ID_EXTRACT_COMPLETE
// (ExtractDone; message is empty when every archive was extracted, else
// "E_DISKFULL" when an archive did not fit on the disk, "E_UNEXPECTED" when
// one was damaged, or "E_UNSUPPORTED" when the only failures were entries in
// a method or with a feature the extractor does not read; the failed archives
// are kept). Archives that do not lie inside downloadFolder are refused with
// an error line and never touched. sink, owner and guard must outlive the
// worker; its destructor clears *owner under the guard.
class UncompressThread : public Thread {
  public:
    UncompressThread(std::vector<wxString> archives, wxEvtHandler* sink, UncompressThread** owner,
                     wxCriticalSection* guard, wxString uncompressingText, wxString downloadFolder);
    ~UncompressThread() override;

  protected:
    ExitCode Entry() override;
    // The extraction's helper threads pause with the worker.
    void BeforePark() override;

  private:
    void Checkpoint();
    void Written(uint64_t bytes);
    void Send(int id);

    std::vector<wxString> archives;
    std::shared_ptr<TimeChecker> gate;
    std::shared_ptr<Status> status;
    HelperGate helpers;
    wxString uncompressingText;
    wxString downloadFolder;
};
