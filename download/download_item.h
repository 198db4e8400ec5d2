// One file to download.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <wx/file.h>
#include <wx/string.h>

#include "download/byte_ranges.h"
#include "download/prefix_digest.h"
#include "platform/sha256.h"

// Built by the window and shared with the download worker, which alone changes
// it while it runs (the worker's hooks read it while the worker is parked).
// Invariant: the local file holds the remote file's bytes wherever
// storedRanges says: doneBytes from its start (the prefix), and segments
// further on once the file is fetched over several connections. Destroying an
// item closes its file.
class DownloadItem {
  public:
    DownloadItem(wxString group, wxString id, wxString path, wxString url, uint64_t totalBytes,
                 uint64_t doneBytes);
    ~DownloadItem();
    DownloadItem(const DownloadItem&) = delete;
    DownloadItem& operator=(const DownloadItem&) = delete;

    const wxString& group() const { return groupName; }
    const wxString& id() const { return itemId; }
    const wxString& path() const { return localPath; }
    const wxString& url() const { return remoteUrl; }
    uint64_t totalBytes() const { return total; }
    // totalBytes is kUnknownBytes until a server or the configuration tells
    // it (and stays so when neither does); KnownTotal is it when told.
    std::optional<uint64_t> KnownTotal() const;
    // The bytes stored from the file's start without a hole.
    uint64_t doneBytes() const { return stored.PrefixEnd(); }
    // Every byte stored, prefix and segments.
    uint64_t storedBytes() const { return stored.Count(); }
    const ByteRanges& storedRanges() const { return stored; }
    ByteRanges& StoredRanges() { return stored; }
    // Other locations of the same file, tried beside url.
    const std::vector<wxString>& mirrors() const { return mirrorUrls; }
    // The size the game configuration states (0 when it states none): what
    // the worker goes by when the server does not tell.
    uint64_t configuredBytes() const { return configured; }
    wxFile& file() { return localFile; }

    void SetTotalBytes(uint64_t bytes) { total = bytes; }
    void SetDoneBytes(uint64_t bytes);
    void SetStoredRanges(ByteRanges ranges);
    // The stored ranges past the prefix (what a resume record keeps beside
    // doneBytes), and adding such ranges back.
    ByteRanges SegmentsPastPrefix() const;
    void AddSegments(const ByteRanges& segments);
    void SetMirrors(std::vector<wxString> urls) { mirrorUrls = std::move(urls); }
    void SetConfiguredBytes(uint64_t bytes) { configured = bytes; }
    // The SHA-256 the whole file must have (the game's manifest says it);
    // none: only its size is checked.
    const std::optional<Sha256Digest>& expectedSha256() const { return expected; }
    void SetExpectedSha256(const Sha256Digest& digest);
    // The digest of the stored prefix as it grows, for whoever writes the
    // file; none when no SHA-256 is expected.
    PrefixDigest* prefixDigest() { return digest.get(); }

    // Opens path for writing (and reading back) at any offset (created empty
    // when missing, 0666 before the umask; never truncated), closing it first
    // when open. False, with an error line, on failure.
    bool OpenFile();
    void CloseFile();
    // Writes n bytes at doneBytes; adds the bytes that reached the file to the
    // stored ranges and returns that number (less than n on a write error).
    size_t Write(const char* data, size_t n);
    // Empties the file and sets doneBytes to 0. False when the file is not
    // open or cannot be truncated.
    bool Discard();
    // Digests the stored prefix as far as it is not yet (the bytes a resumed
    // download has from an earlier run, read once), in blocks; checkpoint runs
    // between blocks (and may throw, keeping what is digested).
    void DigestStoredPrefix(const std::function<void()>& checkpoint);
    // True when the file has no expected SHA-256 or holds exactly it: the
    // digest taken as it was written, completed from the file where it falls
    // short (checkpoint as above).
    bool HoldsExpectedBytes(const std::function<void()>& checkpoint);

  private:
    wxString groupName;
    wxString itemId;
    wxString localPath;
    wxString remoteUrl;
    uint64_t total;
    ByteRanges stored;
    uint64_t configured = 0;
    std::vector<wxString> mirrorUrls;
    std::optional<Sha256Digest> expected;
    std::unique_ptr<PrefixDigest> digest;
    wxFile localFile;
};
