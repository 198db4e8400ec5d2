// The JSON-lines file the accepted reports are appended to.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <string>

#include <json/value.h>

#include "tools/report_service/dashboard_stats.h"

// Append may be called from any thread; lines never interleave.
class ReportLog {
  public:
    ReportLog() = default;
    ~ReportLog();
    ReportLog(const ReportLog&) = delete;
    ReportLog& operator=(const ReportLog&) = delete;

    // Opens (creating) the file for appending and cuts a torn last line
    // back. False with error set on failure.
    bool Open(const std::string& path, std::string& error);
    // Appends the value as one line. False when the write fails; what a
    // failed write left of the line is cut back first.
    bool Append(const Json::Value& line);

  private:
    // The end of the last whole line; -1 when the file cannot be read.
    off_t WholeLinesEnd() const;
    bool CutBack(off_t size);

    std::mutex guard;
    int fd = -1;
    off_t torn = -1;  // where a failed write began, while it is not yet cut back
};

// Feeds every line of the log at path to stats (lines without "received",
// written by older versions, are skipped). False with error set when the
// file cannot be read.
bool ReadLogStats(const std::string& path, DashboardStats& stats, std::string& error);

// The value as one line of JSON, without a line break.
std::string OneLineJson(const Json::Value& value);
