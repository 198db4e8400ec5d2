/*
 * Sorts each report into the counters by its endpoint and status. A row in the time range counts
 * in reports even if no branch below takes it.
 */
#include "tools/report_service/dashboard_stats.h"

namespace {

// SeedStatus values of start and end reports.
constexpr int kStartedFromZero = 1;
constexpr int kFileDone = 20;
constexpr int kCancelled = 21;
constexpr int kFailed = 30;

}  // namespace

void DashboardStats::Add(const DashboardRow& row) {
    if (row.received < since) {
        return;
    }
    ++reports;
    const ReportFields& report = row.fields;
    // Rounds down to the full hour: 7300 becomes 7200. The entry is created for any counted row,
    // so an hour with only transfer reports appears with zeros.
    Hour& hour = hours[row.received - row.received % 3600];
    if (row.endpoint == "poststart" && report.seedStatus == kStartedFromZero) {
        ++hour.started;
        ++files[report.fileUrl].started;
    } else if (row.endpoint == "postend" && report.seedStatus == kFileDone) {
        ++hour.completed;
        ++files[report.fileUrl].completed;
    } else if (row.endpoint == "postend" && report.seedStatus == kFailed) {
        ++hour.failed;
        ++files[report.fileUrl].failed;
        ++reasons[report.resultMessage.empty() ? "(no message)" : report.resultMessage];
    } else if (row.endpoint == "postend" && report.seedStatus == kCancelled) {
        // Listed among the reasons but not counted as failed, so the reasons can add up to more
        // than the failures.
        ++reasons["cancelled by the player"];
    } else if (row.endpoint == "postseed" && report.bps >= 0) {
        size_t bucket = 0;
        // A limit belongs to the bucket above it: 65535 goes into bucket 0, 65536 into bucket 1.
        while (bucket < kBucketLimits.size() && report.bps >= kBucketLimits[bucket]) {
            ++bucket;
        }
        ++buckets[bucket];
    }
}
