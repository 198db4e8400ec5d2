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

    // The line as written: "%y%m%d %H:%M:%S", the marker, SafeText(text).
    static wxString FormatLine(const wxString& marker, const wxString& text);

    // Callers' texts carry outside text (replies, urls, names from archives),
    // so no text can forge a line or flood the file: a line feed followed by
    // a space stays a line end (the program's own continuation lines, which
    // therefore never begin with a time stamp); any other line feed and every
    // other control character is written as an escape ("\n", "\r", "\t",
    // "\x1b", "\u0085"); a text longer than kMaxTextLength characters is cut
    // there and ends with "... (N more characters)".
    static wxString SafeText(const wxString& text);
    static constexpr size_t kMaxTextLength = 4096;

    // Call before starting any thread that may log or touch the toolkit's
    // logging (wxLogNull, a failed file call). The toolkit builds its
    // per-thread log state and its locks lazily, in function statics whose
    // guard it reads without a barrier we can see; two workers meeting them
    // first would race. The first call builds them on a short thread of its
    // own and joins it, so every later thread starts after them. Any thread.
    static void ReadyForThreads();

  private:
    static void Write(const char* function, const wxString& marker, const wxString& text);

    std::shared_ptr<wxFFile> file;
};
