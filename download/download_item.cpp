#include "download/download_item.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

#include <wx/log.h>

#include "download/byte_count.h"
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

std::optional<uint64_t> DownloadItem::KnownTotal() const {
    if (total == kUnknownBytes) {
        return std::nullopt;
    }
    return total;
}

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

bool DownloadItem::HoldsExpectedBytes(const std::function<void()>& checkpoint) {
    if (!expected) {
        return true;
    }
    // Segments arrive out of order, so the file is hashed once whole; it was
    // just written and is read back from the page cache.
    FileDescriptor file(utf8::open(localPath.utf8_str(), O_RDONLY | O_CLOEXEC));
    if (!file.IsOpen()) {
        return false;
    }
    constexpr size_t kBlock = size_t{1} << 20;
    std::vector<char> block(kBlock);
    Sha256 digest;
    uint64_t offset = 0;
    while (true) {
        checkpoint();
        const size_t n = ReadFully(file.get(), block.data(), block.size(), offset);
        digest.Update(block.data(), n);
        offset += n;
        if (n < block.size()) {
            break;
        }
    }
    return digest.Finish() == *expected;
}
