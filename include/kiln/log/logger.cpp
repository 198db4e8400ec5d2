#include "kiln/log/logger.h"

#include <mutex>

#include <wx/datetime.h>
#include <wx/log.h>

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
    return wxDateTime::Now().Format("%y%m%d %H:%M:%S") + " " + marker + text;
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
