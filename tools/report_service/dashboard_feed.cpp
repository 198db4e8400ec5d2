/*
 * Runs one background thread that hands stored reports to the rollup. From a log it makes a single
 * pass up to a fixed position; from a database it loops, reading new rows by rising id and asking
 * again for the ids it had to skip. One of the two From methods is called once per object, and
 * Stop ends the loop and joins the thread.
 */
#include "tools/report_service/dashboard_feed.h"

#include <fstream>
#include <iostream>
#include <map>
#include <vector>

#include "tools/report_service/report_log.h"

namespace {

constexpr int kBatch = 20000;
// An id missing between two read ones is a row not yet committed (or one
// never stored: a refused replay takes an id too). Looked for again a while.
constexpr size_t kGapsFollowed = 100000;
constexpr std::time_t kGapSeconds = 30;

}  // namespace

void DashboardFeed::FromLog(const std::string& path, std::time_t since) {
    std::ifstream probe(path, std::ios::ate);
    // Measured before the thread starts, so reports appended from now on, which the service adds
    // itself, are not counted twice.
    const std::streamoff end = probe ? static_cast<std::streamoff>(probe.tellg()) : 0;
    thread = std::thread([this, path, since, end] {
        std::string error;
        if (!FeedLog(
                path, since, end, [this](const DashboardRow& row) { rollup.Add(row); }, error)) {
            std::cerr << "dashboard: " << error << std::endl;
        }
        caughtUp = true;
    });
}

void DashboardFeed::FromDatabase(ReportDatabase& database, std::time_t since) {
    thread = std::thread([this, &database, since] { Follow(database, since); });
}

// After a full batch more rows are probably waiting, so the wait is skipped, but stopping is still
// checked.
bool DashboardFeed::Pause(bool full) {
    std::unique_lock<std::mutex> lock(guard);
    if (!full) {
        wake.wait_for(lock, std::chrono::seconds(1), [this] { return stopping; });
    }
    return !stopping;
}

void DashboardFeed::Follow(ReportDatabase& database, std::time_t since) {
    long long next = -1;
    std::map<long long, std::time_t> gaps;  // id -> when it was first missed
    std::string error;
    std::string lastError;
    bool full = false;
    while (Pause(full)) {
        const std::time_t now = std::time(nullptr);
        if (next < 0 && !database.FirstIdSince(since, next, error)) {
            next = -1;
        }
        int count = 0;
        const auto feed = [&](long long id, const DashboardRow& row) {
            // With next at 5, a row with id 8 puts 5, 6 and 7 into gaps and moves next to 9. If 6
            // turns up later through the second query, this loop does nothing, the gap is erased
            // and next stays 9.
            for (long long missing = next; missing < id && gaps.size() < kGapsFollowed; ++missing) {
                gaps.emplace(missing, now);
            }
            gaps.erase(id);
            next = std::max(next, id + 1);
            rollup.Add(row);
            ++count;
        };
        bool read =
            next >= 0 && database.ReadRows("id >= $1 ORDER BY id LIMIT " + std::to_string(kBatch),
                                           {std::to_string(next)}, feed, error);
        // Decided before the gaps are read, because their rows raise count too.
        full = read && count >= kBatch;
        if (read && !gaps.empty()) {
            std::string ids = "{";
            size_t asked = 0;
            for (auto it = gaps.begin(); it != gaps.end() && asked < kBatch; ++asked) {
                if (asked > 0) {
                    ids += ',';
                }
                ids += std::to_string(it->first);
                // An id missed for more than kGapSeconds is still part of this query, then
                // dropped: this is its last look.
                it = it->second < now - kGapSeconds ? gaps.erase(it) : std::next(it);
            }
            read = database.ReadRows("id = ANY($1::bigint[])", {ids + "}"}, feed, error);
        }
        if (!read) {
            if (error != lastError) {
                std::cerr << "dashboard: cannot follow the reports: " << error << std::endl;
                lastError = error;
            }
            full = false;
            continue;
        }
        lastError.clear();
        if (!full) {
            // Installs are judged abandoned by the clock only once every row is in.
            rollup.Sweep(now);
            caughtUp = true;
        }
    }
}

void DashboardFeed::Stop() {
    {
        // Set under the guard so that Pause cannot check the flag, miss the notification and then
        // sleep.
        std::lock_guard<std::mutex> lock(guard);
        stopping = true;
    }
    wake.notify_all();
    if (thread.joinable()) {
        thread.join();
    }
}
