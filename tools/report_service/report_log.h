// The JSON-lines file the accepted reports are appended to.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <functional>
#include <ios>
#include <mutex>
#include <string>

#include <json/value.h>

#include "tools/report_service/dashboard_rollup.h"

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

// Feeds every line of the log at path before offset end received since then
// (lines without "received", written by older versions, are skipped),
// reading only from about the first of them on. False with error set when
// the file cannot be read.
bool FeedLog(const std::string& path, std::time_t since, std::streamoff end,
             const std::function<void(const DashboardRow&)>& feed, std::string& error);

// The value as one line of JSON, without a line break.
std::string OneLineJson(const Json::Value& value);
