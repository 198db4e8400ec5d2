// The dashboard's figures, kept up to date one accepted report at a time, so
// that a view costs the same at ten million reports as at a hundred: counts
// per hour and group, labels cut and bounded, installs followed only while
// they are open.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "tools/report_service/player_sketch.h"
#include "tools/report_service/report_fields.h"

// One accepted report as the dashboard counts it.
struct DashboardRow {
    std::string endpoint;  // "poststart", "postseed", "postend" or "postoutcome"
    std::string key;       // "ActionInfo" "Key"
    std::time_t received = 0;
    ReportFields fields;
};

// What a view asks for: hours [from, to) of the service's clock, one group or all.
struct DashboardQuery {
    std::time_t from = 0;
    std::time_t to = 0;
    std::string group;  // "" for every group
};

// The figures of one view. Lists are sorted by count, at most kTop long, with
// "other" last for the rest.
struct DashboardSummary {
    struct Count {
        std::string label;
        long value = 0;
    };
    struct Hour {
        std::time_t start = 0;
        long started = 0;
        long installed = 0;
        long failed = 0;
    };
    std::time_t from = 0;
    std::time_t to = 0;
    std::string group;
    long reports = 0;  // reports received in the range
    long players = 0;  // distinct machines that started an install (estimated past a few hundred)
    // The funnel: installs started in the range and how far they came.
    long started = 0;
    long downloaded = 0;
    long installed = 0;
    long gameStarted = 0;
    long failed = 0;
    long cancelled = 0;
    long abandoned = 0;  // no report for a day, never finished
    long paused = 0;     // installs paused at least once
    long pauses = 0;
    long medianInstallSeconds = -1;  // -1: no install finished
    long long medianBytesPerSecond = -1;
    std::vector<Count> failures;  // "stage: reason"
    std::vector<Count> systems;
    std::vector<Count> languages;
    std::vector<Count> versions;
    std::vector<Count> groups;
    std::vector<Hour> hours;        // at most kChartBars, each one or more hours long
    std::vector<Count> throughput;  // transfer reports by speed, in fixed bands
};

// Thread-safe.
class DashboardRollup {
  public:
    static constexpr size_t kTop = 10;
    static constexpr size_t kChartBars = 48;
    static constexpr size_t kLabelLength = 64;  // bytes kept of any text from a report
    // Bounds on what reports can make it hold.
    static constexpr size_t kLabelsPerCell = 32;  // per hour, group and kind of label
    static constexpr size_t kGroups = 64;         // groups named; the rest count as "other"
    // Past these, a new label counts as "other" and a new group's hour in
    // the "other" group: about 150 MiB at worst, whatever the window.
    static constexpr size_t kLabelBudget = 400000;
    static constexpr size_t kCellBudget = 60000;
    static constexpr size_t kOpenInstalls = 1 << 20;
    static constexpr size_t kOpenFiles = 1 << 20;
    static constexpr std::time_t kAbandonAfter = 24 * 3600;
    static constexpr size_t kBuckets = 64;  // half-octaves: up to 2^32

    // Hours before now - keepHours are dropped.
    explicit DashboardRollup(int keepHours) : keep(static_cast<std::time_t>(keepHours) * 3600) {}

    void Add(const DashboardRow& row);
    // Installs without a report since now - kAbandonAfter are counted as
    // abandoned (or, when all their files ended as done, as downloaded) and
    // forgotten; hours past the window are dropped.
    void Sweep(std::time_t now);
    DashboardSummary Summarize(const DashboardQuery& query) const;

    // Kept for the memory bound's tests.
    size_t OpenInstalls() const;

  private:
    // One hour's figures of one group. Install figures count at the hour the
    // install started; reports and speeds at the hour they arrived.
    struct Cell {
        long reports = 0;
        long started = 0, downloaded = 0, installed = 0, gameStarted = 0, failed = 0;
        long cancelled = 0, abandoned = 0, paused = 0, pauses = 0;
        std::map<std::string, long> failures, systems, languages, versions;
        std::array<int32_t, kBuckets> installSeconds{};  // half-octaves of seconds
        std::array<int32_t, kBuckets> speeds{};          // half-octaves of bytes per second
        PlayerSketch players;
    };
    struct Install {
        std::time_t startHour = 0;
        std::time_t startTime = 0;
        std::time_t lastReport = 0;
        uint16_t group = 0;
        int openFiles = 0;
        bool lastEndDone = false;
        bool downloaded = false, installed = false, paused = false, versioned = false;
    };
    struct OpenFile {
        uint64_t install;
        std::time_t lastReport;
    };

    Cell& CellOf(std::time_t hour, uint16_t group);
    uint16_t GroupOf(const std::string& name);
    void CountLabel(std::map<std::string, long>& labels, const std::string& label);
    // By the machine and group of a start or outcome report.
    static uint64_t InstallId(const DashboardRow& row);
    // The install id names, made and counted as started when new; null when
    // it is not followed (past kOpenInstalls).
    Install* Follow(const DashboardRow& row, uint64_t id);
    void Start(const DashboardRow& row);
    void End(const DashboardRow& row);
    void Outcome(const DashboardRow& row);
    // Ends an install for good: it leaves the open ones.
    void Close(uint64_t id);
    void SweepLocked(std::time_t now);

    const std::time_t keep;
    mutable std::mutex guard;
    std::map<std::time_t, std::unordered_map<uint16_t, Cell>> hours;
    std::vector<std::string> groupNames;  // index 0 is "other"
    std::unordered_map<std::string, uint16_t> groupIndex;
    std::unordered_map<uint64_t, Install> installs;  // by machine and group
    std::unordered_map<uint64_t, OpenFile> files;    // by status key, until the file ends
    std::time_t latest = 0;                          // the newest report's arrival
    std::time_t swept = 0;
    size_t labelCount = 0;
    size_t cellCount = 0;
    Cell discarded;  // what falls before the window
};
