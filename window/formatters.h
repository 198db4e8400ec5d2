// Texts of the download window: speed, remaining time, progress caption,
// sizes, shortened folder paths and the address test of the web view.
// Pure functions of their arguments; any thread.
#pragma once

#include <cstdint>

#include <wx/string.h>

// value with 1024-based units and one decimal: 0 gives "Not available",
// 1023 gives "1023 B", 1536 gives "1.5 KB", then MB, GB and TB.
wxString HumanReadableSize(uint64_t value);

// tmpl with every "#{speed}" replaced by the human-readable bytesPerSecond.
wxString FormatRate(const wxString& tmpl, uint64_t bytesPerSecond);

// milliseconds as a time span formatted with format (wxTimeSpan::Format, e.g.
// "%H:%M:%S"); values of 2147483647 and more count as 2147483646.
wxString FormatRemaining(const wxString& format, uint64_t milliseconds);

// tmpl with every "#{downloaded}" replaced by done (a plain decimal number when
// plainDone, else human-readable), then every "#{total}" by the human-readable
// total.
wxString FormatProgress(const wxString& tmpl, uint64_t total, uint64_t done, bool plainDone);

// True when text, trimmed of white space at both ends, starts with "http://",
// "https://" or "ftp://" (case-sensitive).
bool IsUrl(const wxString& text);

// text shortened for display: the part up to and including the n-th separator
// from the start, "...", and the part from the n-th separator counted from the
// end. A text whose head and tail would meet or overlap (too few separators)
// is given whole. Only for showing; the full path is kept elsewhere.
wxString ShortenPath(const wxString& text, wxUniChar separator, int n);

// The download folder as its field shows it: whole up to 55 characters,
// longer ones shortened at the system's separator (two components kept at
// each end).
wxString ShownFolder(const wxString& path);
