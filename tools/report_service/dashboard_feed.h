// Fills the dashboard's rollup in the background: once from the log's lines
// of the window, or, with a database, by following the table, so that every
// process sharing it counts every process's reports.
#pragma once

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>

#include "tools/report_service/dashboard_rollup.h"
#include "tools/report_service/report_database.h"

class DashboardFeed {
  public:
    explicit DashboardFeed(DashboardRollup& rollup) : rollup(rollup) {}
    ~DashboardFeed() { Stop(); }
    DashboardFeed(const DashboardFeed&) = delete;
    DashboardFeed& operator=(const DashboardFeed&) = delete;

    // Reads the log's lines received since then, up to its size now (later
    // reports are added by the service as they arrive).
    void FromLog(const std::string& path, std::time_t since);
    // Reads the table's rows received since then, then every new row, about
    // once a second.
    void FromDatabase(ReportDatabase& database, std::time_t since);
    void Stop();
    // True once everything there was at the last look has been read.
    bool CaughtUp() const { return caughtUp; }

  private:
    void Follow(ReportDatabase& database, std::time_t since);
    // Sleeps up to a second; false when stopping.
    bool Pause(bool full);

    DashboardRollup& rollup;
    std::thread thread;
    std::mutex guard;
    std::condition_variable wake;
    bool stopping = false;
    std::atomic<bool> caughtUp{false};
};
