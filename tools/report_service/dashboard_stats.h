// The figures of the dashboard, gathered from accepted reports one at a time
// (from the database or the JSON-lines log).
#pragma once

#include <array>
#include <ctime>
#include <map>
#include <string>

#include "tools/report_service/report_fields.h"

// One accepted report as the dashboard counts it.
struct DashboardRow {
    std::string endpoint;  // "poststart", "postseed" or "postend"
    std::time_t received = 0;
    ReportFields fields;
};

// Not thread-safe: one per page.
class DashboardStats {
  public:
    struct Hour {
        long started = 0;
        long completed = 0;
        long failed = 0;
    };
    struct File {
        long started = 0;
        long completed = 0;
        long failed = 0;
    };
    // Upper bounds (bytes per second) of the throughput buckets; the last is open.
    static constexpr std::array<long long, 6> kBucketLimits = {64 << 10, 256 << 10, 1 << 20,
                                                               4 << 20,  16 << 20,  64 << 20};

    // Rows received before since are left out.
    explicit DashboardStats(std::time_t since) : since(since) {}
    void Add(const DashboardRow& row);

    std::time_t Since() const { return since; }
    long Reports() const { return reports; }
    const std::map<std::time_t, Hour>& Hours() const { return hours; }  // by hour start (UTC)
    const std::map<std::string, long>& FailureReasons() const { return reasons; }
    const std::array<long, kBucketLimits.size() + 1>& Throughput() const { return buckets; }
    const std::map<std::string, File>& Files() const { return files; }

  private:
    std::time_t since;
    long reports = 0;
    std::map<std::time_t, Hour> hours;
    std::map<std::string, long> reasons;
    std::array<long, kBucketLimits.size() + 1> buckets{};
    std::map<std::string, File> files;
};
