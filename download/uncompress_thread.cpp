#include "download/uncompress_thread.h"

#include <exception>

#include "download/archive_join.h"
#include "download/worker_events.h"
#include "download/zip_extract.h"
#include "kiln/errors.h"
#include "kiln/log/logger.h"
#include "platform/confined_path.h"
#include "platform/utf8_files.h"

UncompressThread::UncompressThread(std::vector<wxString> archives, wxEvtHandler* sink,
                                   UncompressThread** owner, wxCriticalSection* guard,
                                   wxString uncompressingText, wxString downloadFolder)
    : Thread(sink, owner, guard),
      archives(std::move(archives)),
      gate(std::make_shared<TimeChecker>(200)),
      status(std::make_shared<Status>()),
      uncompressingText(std::move(uncompressingText)),
      downloadFolder(std::move(downloadFolder)) {}

UncompressThread::~UncompressThread() = default;

wxThread::ExitCode UncompressThread::Entry() {
    try {
        status->text = uncompressingText;
        status->kind = StatusKind::ExtractStarted;
        Send(ID_EXTRACT_STATUS);

        bool failed = false;
        std::vector<wxString> accepted;
        for (const wxString& archive : archives) {
            if (downloadFolder.empty() || !IsInsideFolder(downloadFolder, archive)) {
                Logger::ErrorLog("Refused archive outside the download folder : " + archive);
                failed = true;
                continue;
            }
            accepted.push_back(archive);
        }
        const auto checkpoint = [this] { Checkpoint(); };
        std::vector<bool> joined;
        for (const wxString& archive : accepted) {
            joined.push_back(JoinPieces(archive, checkpoint));
            failed = failed || !joined.back();
        }
        for (const wxString& archive : accepted) {
            status->totalBytes += ArchiveSize(archive);
        }
        ExtractJob job;
        job.checkpoint = checkpoint;
        job.written = [this](uint64_t bytes) { Written(bytes); };
        job.gate = &helpers;
        bool diskFull = false;
        bool unsupported = false;
        for (size_t index = 0; index < accepted.size(); ++index) {
            const wxString& archive = accepted[index];
            // A half-joined archive would only fail; keep it and its pieces.
            if (!joined[index]) {
                continue;
            }
            // No entry may replace an archive that is still to be read.
            job.keep.assign(accepted.begin() + static_cast<std::ptrdiff_t>(index), accepted.end());
            const ExtractResult result = ExtractArchive(archive, job);
            if (result != ExtractResult::Done) {
                Logger::ErrorLog("Extraction failed, archive kept : " + archive);
                diskFull = diskFull || result == ExtractResult::DiskFull;
                unsupported = unsupported || result == ExtractResult::Unsupported;
                failed = failed || result == ExtractResult::Failed;
                continue;
            }
            if (utf8::unlink(archive.utf8_str()) != 0) {
                Logger::ErrorLog("Fail to delete compressed file : " + archive);
            }
        }
        status->kind = StatusKind::ExtractDone;
        status->text.clear();
        // Space is what the player can mend; damage may go with a new
        // download; an unsupported archive is the publisher's to mend.
        status->failureKey = diskFull      ? wxString("E_DISKFULL")
                             : failed      ? wxString("E_UNEXPECTED")
                             : unsupported ? wxString("E_UNSUPPORTED")
                                           : wxString();
        Send(ID_EXTRACT_COMPLETE);
    } catch (const stop_error&) {
        status->kind = StatusKind::ExtractStopped;
        Send(ID_EXTRACT_STOPPED);
    } catch (const std::exception& error) {
        Logger::ErrorLog(wxString::FromUTF8(error.what()));
        status->kind = StatusKind::ExtractDone;
        status->text.clear();
        status->failureKey = "E_UNEXPECTED";
        Send(ID_EXTRACT_COMPLETE);
    }
    return 0;
}

void UncompressThread::Checkpoint() {
    const bool stop = TestDestroy();
    // The helpers are released before the throw too: the extraction joins them while the exception
    // unwinds, and one still held would keep that join waiting.
    helpers.Release();
    if (stop) {
        throw stop_error();
    }
}

void UncompressThread::BeforePark() {
    helpers.Hold();
}

// bytes is the growth since the last call. It is added even when no notice is due, so the next one
// sent carries the full sum.
void UncompressThread::Written(uint64_t bytes) {
    status->kind = StatusKind::ExtractProgress;
    status->doneBytes += bytes;
    if (gate->IsDue()) {
        Send(ID_EXTRACT_STATUS);
    }
}

void UncompressThread::Send(int id) {
    Thread::Send(id, *status);
}
