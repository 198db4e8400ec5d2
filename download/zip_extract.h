// Reading zip archives: their uncompressed size and their extraction.
#pragma once

#include <cstdint>
#include <functional>

#include <wx/string.h>

// Sum of the uncompressed sizes of the archive's entries; what was counted
// before a failure (logged at error level), 0 when it cannot be opened.
uint64_t ArchiveSize(const wxString& archive);

// Extracts every entry into the archive's folder, creating missing folders.
// Entries whose names are absolute or climb out of that folder are skipped
// with an error line; directory entries only create their folder; Unix
// permission bits stored in the archive are restored (masked to 0777).
// checkpoint runs before each entry and block and may throw (stop_error);
// written receives the size of every block that reached a file. Worker thread.
// Returns true only when every entry was written whole and checked: false
// after any logged failure (unreadable archive, folder or file that cannot be
// made or written, damaged data, checksum mismatch, refused entry).
bool ExtractArchive(const wxString& archive, const std::function<void()>& checkpoint,
                    const std::function<void(uint64_t)>& written);
