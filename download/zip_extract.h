// Reading zip archives: their uncompressed size and their extraction.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <wx/string.h>

class HelperGate;

// Sum of the uncompressed sizes of the archive's entries; 0 (with an error
// line) when it cannot be opened or its directory cannot be read.
uint64_t ArchiveSize(const wxString& archive);

enum class ExtractResult {
    Done,      // every entry was written whole and checked
    Failed,    // a failure was logged; the archive must be kept
    DiskFull,  // the entries would not fit on the disk; nothing was written
    // Entries in a method or with a feature (encryption) not read here were
    // left out, the rest written; no entry was damaged.
    Unsupported,
};

struct ExtractJob {
    // Files that no entry may replace (the archives still to be read); the
    // archive itself is always among them.
    std::vector<wxString> keep;
    // Runs on the calling thread at least every 100 ms; may throw
    // (stop_error), which abandons the files being written and passes on.
    std::function<void()> checkpoint = [] {};
    // Calling thread: the bytes written since its last call.
    std::function<void(uint64_t)> written = [](uint64_t) {};
    // Where the helper threads wait while the caller is paused; none: the
    // helpers are never held.
    HelperGate* gate = nullptr;
    // Helper threads; 0: as many as cores, capped.
    unsigned helpers = 0;
};

// Extracts every entry into the archive's folder on a pool of helper threads,
// which take the entries in archive order and read each one's data at its
// own offset; folders are made first, symbolic links last. Refused with an
// error line, the rest still extracted: names that are absolute or climb out
// of the folder, entries that would replace a kept file or be written through
// a symbolic link, links whose target leaves the folder, methods other than
// stored and deflated, encrypted entries. A link that the folder cannot hold
// (Windows, some file systems) is skipped with a warning line. Directory entries only make their
// folder; Unix permission bits are restored without the special bits (a
// folder stays open to its owner). An existing file is replaced whatever its
// mode. A damaged entry (unreadable data, wrong size or checksum) or a file
// that cannot be made stops the helpers; a file that did not arrive whole is
// removed. Calling thread: the worker.
ExtractResult ExtractArchive(const wxString& archive, const ExtractJob& job);
