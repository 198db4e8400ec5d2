// The daily log: one text file per installation and day.
#pragma once

#include <memory>

#include <wx/ffile.h>
#include <wx/string.h>

// Owns the open log file and installs it as the toolkit's active log target.
// The three writers are static and may be called from any thread; lines from a
// worker thread are queued by the toolkit and written when the GUI thread is
// next idle (or wxLog::FlushActive runs). Logging never throws.
class Logger {
  public:
    Logger() = default;
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // Opens path for appending and makes it the log target. False, changing
    // nothing, when a file is already open or the file cannot be opened.
    // GUI thread only.
    bool Open(const wxString& path);

    static void ErrorLog(const wxString& text);
    static void WarnLog(const wxString& text);
    static void DebugLog(const wxString& text);

    // The line as written: "%y%m%d %H:%M:%S", the marker, the text.
    static wxString FormatLine(const wxString& marker, const wxString& text);

  private:
    static void Write(const char* function, const wxString& marker, const wxString& text);

    std::shared_ptr<wxFFile> file;
};
