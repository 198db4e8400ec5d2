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

void DownloadItem::SetDoneBytes(uint64_t bytes) {
    SetStoredRanges(ByteRanges::Prefix(bytes));
}

void DownloadItem::SetStoredRanges(ByteRanges ranges) {
    stored = std::move(ranges);
    if (digest && stored.PrefixEnd() < digest->end()) {
        digest->Reset();
    }
}

void DownloadItem::SetExpectedSha256(const Sha256Digest& sha256) {
    expected = sha256;
    if (!digest) {
        digest = std::make_unique<PrefixDigest>();
    }
}

void DownloadItem::AddSegments(const ByteRanges& segments) {
    for (const ByteRanges::Range& range : segments.Ranges()) {
        stored.Add(range.first, range.end);
    }
}

bool DownloadItem::OpenFile() {
    CloseFile();
    // Not for appending: segments are written at their own offsets; read back
    // as the digest of the prefix reaches bytes written ahead of it.
    const int fd = utf8::open(localPath.utf8_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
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
    if (digest) {
        digest->Written(localFile.fd(), at, data, written, stored.PrefixEnd());
    }
    return written;
}

bool DownloadItem::Discard() {
    if (!localFile.IsOpened() || ::ftruncate(localFile.fd(), 0) != 0) {
        return false;
    }
    stored.Clear();
    if (digest) {
        digest->Reset();
    }
    return true;
}

void DownloadItem::DigestStoredPrefix(const std::function<void()>& checkpoint) {
    if (digest && localFile.IsOpened()) {
        digest->CatchUp(localFile.fd(), stored.PrefixEnd(), checkpoint);
    }
}

bool DownloadItem::HoldsExpectedBytes(const std::function<void()>& checkpoint) {
    if (!expected) {
        return true;
    }
    // Normally digested already, as the last bytes landed.
    const bool read = localFile.IsOpened() && stored.PrefixEnd() >= total &&
                      digest->CatchUp(localFile.fd(), total, checkpoint);
    return read && digest->Finish() == *expected;
}
