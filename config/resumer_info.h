// The resume record: the download folder and the state of every file.
#pragma once

#include <cstdint>
#include <vector>

#include <wx/string.h>

#include "config/file_entry.h"
#include "download/byte_ranges.h"

struct ResumeEntry {
    wxString group;
    wxString id;
    wxString url;  // the key by which entries are matched
    wxString hash;
    uint64_t file_size = 0;
    uint64_t downloaded_size = 0;
    // Stored bytes past the prefix of downloaded_size (a file fetched over
    // several connections); written as the optional child "segments".
    ByteRanges segments;
    // Full path in the download folder, set by SetDownloadDir; not stored in
    // the file. Empty when the url names no file that lies inside the folder.
    wxString path;
};

// Built by CheckResume on the GUI thread at start-up, then used by the window.
// Not guarded: one thread at a time.
class ResumerInfo {
  public:
    // True when the record came from the resume file and passed every check.
    bool loaded = false;

    const wxString& GetDownloadDir() const { return downloadDir; }
    // Stores folder and sets every entry's path to folder joined with the file
    // name of its url (an entry whose url names no file inside folder gets an
    // empty path, logged at error level).
    void SetDownloadDir(const wxString& folder);
    std::vector<ResumeEntry>& GetEntries() { return entries; }
    const std::vector<ResumeEntry>& GetEntries() const { return entries; }
    // The first entry whose url equals url ignoring case, or nullptr.
    ResumeEntry* FindEntry(const wxString& url);
    const ResumeEntry* FindEntry(const wxString& url) const;

  private:
    friend ResumerInfo ReadResumeRecord(const std::vector<char>& bytes);
    wxString downloadDir;
    std::vector<ResumeEntry> entries;
};

// The start-up check: the recorded state when the file at path exists, is
// writable, fits files (same urls and hashes, ignoring case) and agrees with
// the disk; otherwise a fresh record of files with loaded false, after the
// debug line "Check resume : " + reason. Never raises.
ResumerInfo CheckResume(const wxString& path, const std::vector<FileEntry>& files);

// Reads the resume file (entries with empty paths). Raises std::runtime_error
// "Erro on load resumer " + "can't open resumer file" or "fail to load resumer
// xml".
ResumerInfo LoadResumeFile(const wxString& path);
// LoadResumeFile's reading of the record, given its bytes; raises
// std::runtime_error "fail to load resumer xml" (without the prefix).
ResumerInfo ReadResumeRecord(const std::vector<char>& bytes);

// Writes info to path atomically (a temporary file beside it, then a rename),
// replacing an existing file unless that file is read-only. True on success;
// on failure the old file is left as it was.
bool SaveResumeFile(const ResumerInfo& info, const wxString& path);
