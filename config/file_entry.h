// One game file of the configuration: what the resume record is checked against.
#pragma once

#include <cstdint>
#include <cstdlib>

#include <wx/string.h>

struct FileEntry {
    wxString group;
    wxString url;
    wxString hash;
    wxString id;
};

// The file's size as the configuration states it: hash read as a signed
// decimal with the C library's rules (leading blanks and a sign accepted,
// reading stops at the first non-digit, 0 without digits).
inline int64_t ConfiguredSize(const wxString& hash) {
    return static_cast<int64_t>(std::strtoll(hash.utf8_str(), nullptr, 10));
}
