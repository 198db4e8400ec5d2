// The session's workers: the items they work on, their start, pause and stop.
#include "session/install_session.h"

#include <algorithm>
#include <exception>

#include <wx/filename.h>

#include "config/file_entry.h"
#include "config/game_config.h"
#include "config/resumer_info.h"
#include "config/url_file_name.h"
#include "download/bandwidth_limit.h"
#include "download/byte_count.h"
#include "download/download_item.h"
#include "download/download_thread.h"
#include "download/size_sum.h"
#include "download/thread.h"
#include "download/uncompress_thread.h"
#include "kiln/log/logger.h"
#include "report/report_worker.h"
#include "report/seed_exchange.h"

namespace {

// How long a stop waits for the workers to end before it goes on without them.
constexpr std::chrono::milliseconds kWorkerEndWait(700);

}  // namespace

void InstallSession::RebuildItems() {
    items.clear();
    // Until the worker has asked the server, what the record says is all
    // that is known: a fresh file's size is still unknown.
    uint64_t needed = 0;
    for (const ResumeEntry& entry : resume->GetEntries()) {
        if (entry.file_size > entry.downloaded_size) {
            needed = SaturatingAdd(needed, entry.file_size - entry.downloaded_size);
        }
        items.push_back(std::make_shared<DownloadItem>(entry.group, entry.id, entry.path, entry.url,
                                                       kUnknownBytes, entry.downloaded_size));
        items.back()->SetConfiguredBytes(
            static_cast<uint64_t>(std::max<int64_t>(ConfiguredSize(entry.hash), 0)));
        const auto digest =
            settings.pieceSha256.find(FileNameOfUrl(entry.url).value_or(wxString()));
        if (digest != settings.pieceSha256.end()) {
            items.back()->SetExpectedSha256(digest->second);
        }
        items.back()->AddSegments(entry.segments);
        items.back()->SetMirrors(config->GetTransfer().MirrorsOf(entry.url));
    }
    bytesNeeded = static_cast<int64_t>(std::min<uint64_t>(needed, INT64_MAX));
}

bool InstallSession::StartDownloadWorker() {
    sized = false;
    failureReported = false;
    try {
        downloadThread = new DownloadThread(&items, &inbox, &downloadThread, &threadGuard,
                                            settings.probeUrl, MakeCheckpoint());
        SegmentSettings segments = config->GetTransfer().segments;
        segments.bytesPerSecond = BandwidthLimit(segments.bytesPerSecond);
        downloadThread->SetSegmentSettings(segments);
    } catch (const std::exception& error) {
        // Without libcurl's transfer machinery nothing can start.
        Logger::ErrorLog(wxString::FromUTF8(error.what()));
        return false;
    }
    if (!Threader(&downloadThread, &threadGuard).Run()) {
        // Never ran, so it will not delete itself; its destructor clears the pointer.
        delete downloadThread;
        return false;
    }
    reports->Post([](SeedExchange& seeds) { seeds.ClearStatusKey(); });
    return true;
}

bool InstallSession::StartExtractWorker() {
    extractThread = new UncompressThread(targets, &inbox, &extractThread, &threadGuard,
                                         settings.uncompressingText, folder);
    if (!Threader(&extractThread, &threadGuard).Run()) {
        delete extractThread;
        return false;
    }
    return true;
}

void InstallSession::PauseWorkers() {
    Threader(&downloadThread, &threadGuard).Pause();
    Threader(&extractThread, &threadGuard).Pause();
}

void InstallSession::ResumeWorkers() {
    Threader(&downloadThread, &threadGuard).Resume();
    Threader(&extractThread, &threadGuard).Resume();
}

bool InstallSession::StopWorkers() {
    Threader(&downloadThread, &threadGuard).Stop();
    Threader(&extractThread, &threadGuard).Stop();
    // The workers answer a stop within milliseconds; one stuck in a system
    // call must not keep the program from ending.
    const bool ended = Threader(&downloadThread, &threadGuard).WaitForEnd(kWorkerEndWait) &&
                       Threader(&extractThread, &threadGuard).WaitForEnd(kWorkerEndWait);
    if (!ended) {
        Logger::WarnLog(wxS("A worker did not end in time"));
    }
    // What they said last (the stop's end) is reported before the end.
    inbox.Drain();
    return ended;
}

bool InstallSession::FitsOnDisk() const {
    wxDiskspaceSize_t freeSpace = 0;
    if (!wxGetDiskSpace(folder, nullptr, &freeSpace)) {
        return false;
    }
    return bytesNeeded < freeSpace.GetValue();
}
