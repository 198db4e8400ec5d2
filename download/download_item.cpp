/*
 * Keeps the local side of one download: opens the file for appending, writes received bytes to it
 * and counts those that got there. The worker resumes from that count and skips an item whose
 * count has reached its total, so Write and Discard change it along with the file. OpenFile has to
 * come first: without an open file Write returns 0 and Discard returns false.
 */
#include "download/download_item.h"

#include <unistd.h>
#include <cerrno>

#include <wx/log.h>

#include "download/file_descriptor.h"
#include "kiln/log/logger.h"

DownloadItem::DownloadItem(wxString group, wxString id, wxString path, wxString url,
                           uint64_t totalBytes, uint64_t doneBytes)
    : groupName(std::move(group)),
      itemId(std::move(id)),
      localPath(std::move(path)),
      remoteUrl(std::move(url)),
      total(totalBytes),
      done(doneBytes) {}

DownloadItem::~DownloadItem() {
    CloseFile();
}

bool DownloadItem::OpenFile() {
    CloseFile();
    bool opened = false;
    int systemError = 0;
    {
        // wxFile logs its own failure text; the line below is the one we want.
        wxLogNull quiet;
        opened = localFile.Open(localPath, wxFile::write_append, wxS_DEFAULT);
        // Read errno straight after Open, before the formatting and logging below can overwrite
        // it.
        systemError = errno;
    }
    if (!opened) {
        Logger::ErrorLog(wxString::Format("fail to open file : %s, error : %d, last error:%u",
                                          localPath, localFile.GetLastError(),
                                          static_cast<unsigned>(systemError)));
        return false;
    }
    return true;
}

void DownloadItem::CloseFile() {
    if (localFile.IsOpened()) {
        wxLogNull quiet;
        localFile.Close();
    }
}

size_t DownloadItem::Write(const char* data, size_t n) {
    if (!localFile.IsOpened()) {
        return 0;
    }
    const size_t written = WriteFully(localFile.fd(), data, n);
    // Only bytes that reached the file count: if 600 of 1000 are written, done grows by 600 and a
    // later range request starts there.
    done += written;
    return written;
}

bool DownloadItem::Discard() {
    // A file that had to be created is not in append mode: move back too.
    if (!localFile.IsOpened() || ::ftruncate(localFile.fd(), 0) != 0 ||
        ::lseek(localFile.fd(), 0, SEEK_SET) != 0) {
        return false;
    }
    done = 0;
    return true;
}
