#include "kiln/log/logger.h"

#include <algorithm>
#include <mutex>
#include <thread>

#include <wx/datetime.h>
#include <wx/log.h>
#include <wx/thread.h>

Logger::~Logger() {
    if (file && file->IsOpened()) {
        delete wxLog::SetActiveTarget(new wxLogStderr());
    }
}

bool Logger::Open(const wxString& path) {
    if (file && file->IsOpened()) {
        return false;
    }
    auto opened = std::make_shared<wxFFile>();
    {
        // wxFFile reports a failed open through the log; the caller only wants false.
        wxLogNull quiet;
        if (!opened->Open(path, "a+")) {
            return false;
        }
    }
    file = std::move(opened);
    // The previous target is deliberately not deleted.
    wxLog::SetActiveTarget(new wxLogStderr(file->fp()));
    wxLog::SetTimestamp(wxString());
    wxLog::EnableLogging(true);
    return true;
}

wxString Logger::FormatLine(const wxString& marker, const wxString& text) {
    return wxDateTime::Now().Format("%y%m%d %H:%M:%S") + " " + marker + SafeText(text);
}

wxString Logger::SafeText(const wxString& text) {
    const size_t kept = std::min(text.length(), kMaxTextLength);
    wxString safe;
    safe.reserve(kept + 32);
    for (size_t index = 0; index < kept; ++index) {
        const wxUniChar c = text[index];
        const unsigned long code = c.GetValue();
        if (code == '\n' && index + 1 < kept && text[index + 1] == ' ') {
            safe += c;
        } else if (code == '\n') {
            safe += "\\n";
        } else if (code == '\r') {
            safe += "\\r";
        } else if (code == '\t') {
            safe += "\\t";
        } else if (code < 0x20 || code == 0x7f) {
            safe += wxString::Format("\\x%02lx", code);
        } else if ((code >= 0x80 && code < 0xa0) || code == 0x2028 || code == 0x2029) {
            safe += wxString::Format("\\u%04lx", code);
        } else {
            safe += c;
        }
    }
    if (kept < text.length()) {
        safe += wxString::Format("... (%zu more characters)", text.length() - kept);
    }
    return safe;
}

void Logger::ReadyForThreads() {
    static std::once_flag ready;
    std::call_once(ready, [] {
        try {
            // Off the GUI thread: the per-thread state, its list and lock,
            // and the log levels' lock.
            std::thread([] {
                wxLog::IsLevelEnabled(wxLOG_Message, wxString());
                wxLogNull quiet;
            }).join();
            // The lock guarding lines queued by workers is built by the first
            // flush; nothing is queued yet, since no worker has run.
            if (wxThread::IsMain()) {
                wxLog::FlushActive();
            }
        } catch (...) {
        }
    });
}

void Logger::Write(const char* function, const wxString& marker, const wxString& text) {
    // One line at a time: the local-time conversion (tzset) and the toolkit's
    // log calls are not safe from two threads at once.
    static std::mutex writing;
    try {
        const std::lock_guard lock(writing);
        if (!wxLog::IsLevelEnabled(wxLOG_Message, wxString())) {
            return;
        }
        // "%s" keeps percent signs in the caller's text from acting as directives.
        wxLogger(wxLOG_Message, __FILE__, __LINE__, function, wxLOG_COMPONENT)
            .Log("%s", FormatLine(marker, text));
    } catch (...) {
    }
}

void Logger::ErrorLog(const wxString& text) {
    Write("Logger::ErrorLog", "[E] ", text);
}
void Logger::WarnLog(const wxString& text) {
    Write("Logger::WarnLog", "[W] ", text);
}
void Logger::DebugLog(const wxString& text) {
    Write("Logger::DebugLog", "[D] ", text);
}
