#include "window/formatters.h"

#include <wx/datetime.h>
#include <wx/filename.h>

namespace {

// The time-span formatting works on signed 32-bit milliseconds in places.
constexpr uint64_t kLongestRemaining = 2147483646;
constexpr size_t kLongestShownFolder = 55;

}  // namespace

wxString HumanReadableSize(uint64_t value) {
    return wxFileName::GetHumanReadableSize(wxULongLong(value), "Not available", 1,
                                            wxSIZE_CONV_TRADITIONAL);
}

wxString FormatRate(const wxString& tmpl, uint64_t bytesPerSecond) {
    wxString text = tmpl;
    text.Replace("#{speed}", HumanReadableSize(bytesPerSecond));
    return text;
}

wxString FormatRemaining(const wxString& format, uint64_t milliseconds) {
    // Clamping before the cast also keeps a huge unsigned value from turning negative.
    const uint64_t clamped = milliseconds > kLongestRemaining ? kLongestRemaining : milliseconds;
    return wxTimeSpan::Milliseconds(static_cast<wxLongLong_t>(clamped)).Format(format);
}

wxString FormatProgress(const wxString& tmpl, uint64_t total, uint64_t done, bool plainDone) {
    wxString text = tmpl;
    const wxString doneText = plainDone
                                  ? wxString::Format("%llu", static_cast<unsigned long long>(done))
                                  : HumanReadableSize(done);
    text.Replace("#{downloaded}", doneText);
    text.Replace("#{total}", HumanReadableSize(total));
    return text;
}

bool IsUrl(const wxString& text) {
    wxString trimmed = text;
    trimmed.Trim(true).Trim(false);
    return trimmed.StartsWith("http://") || trimmed.StartsWith("https://") ||
           trimmed.StartsWith("ftp://");
}

wxString ShortenPath(const wxString& text, wxUniChar separator, int n) {
    const size_t length = text.length();
    size_t headEnd = length;  // one past the head's last character
    int seen = 0;
    for (size_t i = 0; i < length && n > 0; ++i) {
        if (text[i] == separator && ++seen == n) {
            headEnd = i + 1;
            break;
        }
    }
    size_t tailStart = 0;
    seen = 0;
    for (size_t i = length; i > 0 && n > 0; --i) {
        if (text[i - 1] == separator && ++seen == n) {
            tailStart = i - 1;
            break;
        }
    }
    if (headEnd > tailStart) {
        return text;
    }
    return text.substr(0, headEnd) + "..." + text.substr(tailStart);
}

wxString ShownFolder(const wxString& path) {
    return path.length() > kLongestShownFolder
               ? ShortenPath(path, wxFileName::GetPathSeparator(), 2)
               : path;
}
