// The JSON-lines file the accepted reports are appended to.
#pragma once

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

    // Opens (creating) the file for appending. False with error set on failure.
    bool Open(const std::string& path, std::string& error);
    // Appends the value as one line. False when the write fails.
    bool Append(const Json::Value& line);

  private:
    std::mutex guard;
    int fd = -1;
};

// Feeds every line of the log at path to stats (lines without "received",
// written by older versions, are skipped). False with error set when the
// file cannot be read.
bool ReadLogStats(const std::string& path, DashboardStats& stats, std::string& error);

// The value as one line of JSON, without a line break.
std::string OneLineJson(const Json::Value& value);
