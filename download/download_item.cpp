#include "download/download_item.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

#include <wx/log.h>

#include "download/file_descriptor.h"
#include "kiln/log/logger.h"
#include "platform/utf8_files.h"

DownloadItem::DownloadItem(wxString group, wxString id, wxString path, wxString url,
                           uint64_t totalBytes, uint64_t doneBytes)
    : groupName(std::move(group)),
      itemId(std::move(id)),
      localPath(std::move(path)),
      remoteUrl(std::move(url)),
      total(totalBytes),
      stored(ByteRanges::Prefix(doneBytes)) {}

DownloadItem::~DownloadItem() {
    CloseFile();
}

ByteRanges DownloadItem::SegmentsPastPrefix() const {
    ByteRanges segments;
    for (const ByteRanges::Range& range : stored.Ranges()) {
        if (range.first > 0) {
            segments.Add(range.first, range.end);
        }
    }
    return segments;
}

void DownloadItem::AddSegments(const ByteRanges& segments) {
    for (const ByteRanges::Range& range : segments.Ranges()) {
        stored.Add(range.first, range.end);
    }
}

bool DownloadItem::OpenFile() {
    CloseFile();
    // Not for appending: segments are written at their own offsets.
    const int fd = utf8::open(localPath.utf8_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    const int systemError = errno;
    if (fd < 0) {
        Logger::ErrorLog(wxString::Format("fail to open file : %s, error : %d, last error:%u",
                                          localPath, localFile.GetLastError(),
                                          static_cast<unsigned>(systemError)));
        return false;
    }
    localFile.Attach(fd);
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
    const uint64_t at = doneBytes();
    off_t offset = static_cast<off_t>(at);
    const size_t written = WriteFully(localFile.fd(), data, n, &offset);
    stored.Add(at, at + written);
    return written;
}

bool DownloadItem::Discard() {
    if (!localFile.IsOpened() || ::ftruncate(localFile.fd(), 0) != 0) {
        return false;
    }
    stored.Clear();
    return true;
}
