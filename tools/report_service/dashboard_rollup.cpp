/*
 * Adds up reports in cells, one for each hour and group, and makes a summary from the cells when
 * asked. Add sends a row to Start, End or Outcome, which follow each install from its first report
 * to its end; what happens to an install is counted in the hour it started, while reports and
 * speeds count in the hour they arrive. Files lead to their install through the hash of the report
 * key. Installs, files, cells and labels all have limits, beyond which counts go to a shared
 * "other" or are no longer followed, and the sweep drops what is old. The public methods take the
 * guard; the private ones rely on it being held.
 */
#include "tools/report_service/dashboard_rollup.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// "SeedStatus" values of the file reports.
constexpr int kPaused = 10;
constexpr int kFileDone = 20;
constexpr int kCancelled = 21;
constexpr int kFailed = 30;
// ... and of the outcome reports (OutcomeStatus).
constexpr int kDownloaded = 40;
constexpr int kInstalled = 50;
constexpr int kInstallFailed = 51;
constexpr int kGameStarted = 60;
constexpr int kGameNotStarted = 61;

// This label gathers what the limits leave no room for, and it is the name of group 0.
const char kOther[] = "other";

// Speed bands of the throughput chart (bytes per second); the last is open.
constexpr std::array<long long, 6> kBands = {64 << 10, 256 << 10, 1 << 20,
                                             4 << 20,  16 << 20,  64 << 20};

// Every step can be reversed (an added constant, a shift folded in, an odd factor), so different
// inputs never give the same result, while a change in one bit spreads over the others.
uint64_t Mix(uint64_t value) {
    value += 0x9e3779b97f4a7c15ULL;
    value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9ULL;
    value = (value ^ (value >> 27)) * 0x94d049bb133111ebULL;
    return value ^ (value >> 31);
}

// std::hash promises equal results only within one run of the program, so these hashes must not be
// stored or compared between processes.
uint64_t Hash(const std::string& text) {
    return Mix(std::hash<std::string>{}(text));
}

// At most kLabelLength bytes, cut before a UTF-8 continuation byte.
std::string Cut(const std::string& text) {
    if (text.size() <= DashboardRollup::kLabelLength) {
        return text;
    }
    size_t end = DashboardRollup::kLabelLength;
    // text[end] is the first byte left out. While it continues a character, the cut moves back, so
    // that character is dropped whole instead of being split. The ellipsis is added after the cut.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return text.substr(0, end) + "…";
}

// "4611686018427387904 (-)": the machine is the number before the hardware text.
std::string MachineOf(const ReportFields& fields) {
    // Without a space find gives npos, and substr then returns the whole text.
    return fields.machine.substr(0, fields.machine.find(' '));
}

// Half-octave buckets: value 1 is bucket 0, 2^10 bucket 20 (the last one is open).
size_t Bucket(long long value) {
    if (value < 1) {
        return 0;
    }
    // For 3, log2 is about 1.58, doubled 3.17, so bucket 3. Values below 1 were handled above,
    // because their logarithm would be negative or undefined.
    const size_t bucket = static_cast<size_t>(std::log2(static_cast<double>(value)) * 2);
    return std::min(bucket, DashboardRollup::kBuckets - 1);
}

// The value in the middle of a bucket.
long long BucketValue(size_t bucket) {
    // Bucket 20 covers 1024 up to about 1448, and its middle is 2^10.25, or 1218. A median is
    // therefore one of these middle values, not a value that was reported.
    return std::llround(std::exp2((static_cast<double>(bucket) + 0.5) / 2));
}

template <size_t N>
long long Median(const std::array<long, N>& counts) {
    long total = 0;
    for (const long count : counts) {
        total += count;
    }
    long seen = 0;
    for (size_t i = 0; i < N; ++i) {
        seen += counts[i];
        // Stops at the first bucket that brings the running count to half. With counts 1, 2 and 1
        // the total is 4: after the first bucket 2 is below 4, after the second 6 is not, so
        // bucket 1 is the answer. With no counts at all the result is -1.
        if (total > 0 && seen * 2 >= total) {
            return BucketValue(i);
        }
    }
    return -1;
}

// Keeps the kTop largest labels and puts the rest, together with what was already counted as
// "other", in one last entry, so the sum stays the same. "other" is held out of the sorting and
// stands at the end however large it is.
std::vector<DashboardSummary::Count> Top(const std::map<std::string, long>& labels) {
    std::vector<DashboardSummary::Count> counts;
    long other = 0;
    for (const auto& [label, value] : labels) {
        if (label == kOther) {
            other += value;
        } else {
            counts.push_back({label, value});
        }
    }
    std::sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
        // Equal values are ordered by name, so the list does not change from one summary to the
        // next.
        return a.value != b.value ? a.value > b.value : a.label < b.label;
    });
    for (size_t i = DashboardRollup::kTop; i < counts.size(); ++i) {
        other += counts[i].value;
    }
    if (counts.size() > DashboardRollup::kTop) {
        counts.resize(DashboardRollup::kTop);
    }
    if (other > 0) {
        counts.push_back({kOther, other});
    }
    return counts;
}

void AddAll(std::map<std::string, long>& into, const std::map<std::string, long>& from) {
    for (const auto& [label, value] : from) {
        into[label] += value;
    }
}

std::string Rate(long long bytesPerSecond) {
    return bytesPerSecond >= 1 << 20 ? std::to_string(bytesPerSecond >> 20) + " MiB/s"
                                     : std::to_string(bytesPerSecond >> 10) + " KiB/s";
}

}  // namespace

// Gives a group name a small number, the same one on later calls. Number 0 is taken by "other"
// before any name is stored, so up to kGroups names fit after it, and later ones all get 0.
uint16_t DashboardRollup::GroupOf(const std::string& name) {
    if (groupNames.empty()) {
        groupNames.push_back(kOther);
    }
    const auto found = groupIndex.find(name);
    if (found != groupIndex.end()) {
        return found->second;
    }
    if (groupNames.size() > kGroups) {
        return 0;
    }
    const auto index = static_cast<uint16_t>(groupNames.size());
    groupNames.push_back(name);
    groupIndex.emplace(name, index);
    return index;
}

DashboardRollup::Cell& DashboardRollup::CellOf(std::time_t hour, uint16_t group) {
    if (hour < latest - keep) {
        // A report older than the window still gets a cell to write to, so callers need no special
        // case. It is emptied on each such call and is never part of a summary.
        discarded = Cell();
        return discarded;
    }
    auto& cells = hours[hour];
    auto found = cells.find(group);
    if (found != cells.end()) {
        return found->second;
    }
    if (cellCount >= kCellBudget && group != 0) {
        // When the budget is used up, the count goes to this hour's "other" cell. That one may be
        // created beyond the budget, and the test on group 0 ends the recursion.
        return CellOf(hour, 0);
    }
    ++cellCount;
    return cells[group];
}

void DashboardRollup::CountLabel(std::map<std::string, long>& labels, const std::string& label) {
    const std::string cut = Cut(label.empty() ? "(none)" : label);
    auto found = labels.find(cut);
    if (found == labels.end()) {
        // A label already known is still counted under its own name when the limits are reached;
        // only new ones go to "other". That entry may itself be added beyond the limit, so a full
        // map can hold one more than kLabelsPerCell.
        if (labels.size() >= kLabelsPerCell || labelCount >= kLabelBudget) {
            found = labels.find(kOther);
            if (found == labels.end()) {
                ++labelCount;
                found = labels.emplace(kOther, 0).first;
            }
        } else {
            ++labelCount;
            found = labels.emplace(cut, 0).first;
        }
    }
    ++found->second;
}

// Counts the report itself first, so an endpoint not named below still raises the total. The
// newest receive time seen moves the window along, which lets old rows be read in at start without
// a clock.
void DashboardRollup::Add(const DashboardRow& row) {
    std::lock_guard<std::mutex> lock(guard);
    latest = std::max(latest, row.received);
    // Rounds down to the full hour: 7300 becomes 7200.
    const std::time_t hour = row.received - row.received % 3600;
    CellOf(hour, GroupOf(Cut(row.fields.group))).reports++;
    if (row.endpoint == "poststart") {
        Start(row);
    } else if (row.endpoint == "postend") {
        End(row);
    } else if (row.endpoint == "postoutcome") {
        Outcome(row);
    } else if (row.endpoint == "postseed") {
        const auto file = files.find(Hash(row.key));
        if (file != files.end()) {
            // A progress report keeps both the file and its install from being swept as quiet.
            file->second.lastReport = row.received;
            const auto install = installs.find(file->second.install);
            if (install != installs.end()) {
                install->second.lastReport = row.received;
            }
        }
        // A negative speed is left out, while zero is counted in the lowest bucket.
        if (row.fields.bps >= 0) {
            CellOf(hour, GroupOf(Cut(row.fields.group))).speeds[Bucket(row.fields.bps)]++;
        }
    }
    // At most one sweep per minute of report time, since each one goes through all open installs
    // and files.
    if (latest - swept >= 60) {
        SweepLocked(latest);
    }
}

uint64_t DashboardRollup::InstallId(const DashboardRow& row) {
    // One machine and one group make one install. The full group name is hashed, so two groups
    // whose names are cut to the same label remain separate installs.
    return Mix(Hash(MachineOf(row.fields)) ^ Hash(row.fields.group));
}

// Finds the install or opens a new one at this row's time. Only opening counts a start, a player,
// a system and a language, so further files of an open install do not count them again. The result
// is null when too many installs are open, and callers must then leave the row.
DashboardRollup::Install* DashboardRollup::Follow(const DashboardRow& row, uint64_t id) {
    const auto found = installs.find(id);
    if (found != installs.end()) {
        return &found->second;
    }
    Install install;
    install.startHour = row.received - row.received % 3600;
    install.startTime = row.received;
    install.group = GroupOf(Cut(row.fields.group));
    Cell& cell = CellOf(install.startHour, install.group);
    ++cell.started;
    cell.players.Add(Hash(MachineOf(row.fields)));
    CountLabel(cell.systems, row.fields.os);
    CountLabel(cell.languages, row.fields.language);
    if (installs.size() >= kOpenInstalls) {
        return nullptr;  // counted, not followed
    }
    return &installs.emplace(id, install).first->second;
}

void DashboardRollup::Start(const DashboardRow& row) {
    const uint64_t id = InstallId(row);
    Install* install = Follow(row, id);
    if (install == nullptr) {
        return;
    }
    install->lastReport = row.received;
    ++install->openFiles;
    if (install->downloaded && !install->installed) {
        // Another file starts: the last one's end was not the download's.
        --CellOf(install->startHour, install->group).downloaded;
        install->downloaded = false;
    }
    if (files.size() < kOpenFiles) {
        files[Hash(row.key)] = {id, row.received};
    }
}

// The end report is matched by its key to the start that was stored for it. The file is erased at
// once, so a repeated end does nothing, and neither does the end of a file whose install is
// already closed.
void DashboardRollup::End(const DashboardRow& row) {
    const auto file = files.find(Hash(row.key));
    if (file == files.end()) {
        return;
    }
    const uint64_t id = file->second.install;
    files.erase(file);
    const auto found = installs.find(id);
    if (found == installs.end()) {
        return;
    }
    Install& install = found->second;
    install.lastReport = row.received;
    install.openFiles = std::max(0, install.openFiles - 1);
    install.lastEndDone = row.fields.seedStatus == kFileDone;
    Cell& cell = CellOf(install.startHour, install.group);
    switch (row.fields.seedStatus) {
        case kPaused:
            ++cell.pauses;
            // pauses counts every pause, paused only the installs that paused at least once.
            if (!install.paused) {
                install.paused = true;
                ++cell.paused;
            }
            break;
        case kFileDone:
            // Without outcome reports (older downloaders), a download is
            // done when no file of it is left open after a finished one.
            if (install.openFiles == 0 && !install.downloaded) {
                install.downloaded = true;
                ++cell.downloaded;
            }
            break;
        case kCancelled:
            ++cell.cancelled;
            // Close destroys the entry that install refers to, so it must be the last step of a
            // case; cell is not touched by it.
            Close(id);
            break;
        case kFailed:
            ++cell.failed;
            CountLabel(cell.failures, "download: " + row.fields.resultMessage);
            Close(id);
            break;
        default:
            break;
    }
}

void DashboardRollup::Outcome(const DashboardRow& row) {
    const uint64_t id = InstallId(row);
    const int status = row.fields.seedStatus;
    // An install that ended already (a second report of its game's start)
    // has nothing more to count; one whose start came before what this
    // rollup has seen counts from its download or its extraction on.
    if (status != kDownloaded && status != kInstalled && installs.count(id) == 0) {
        return;
    }
    Install* followed = Follow(row, id);
    if (followed == nullptr) {
        return;
    }
    Install& install = *followed;
    install.lastReport = row.received;
    Cell& cell = CellOf(install.startHour, install.group);
    // The version is counted at the first outcome, and the flag keeps later outcomes of the same
    // install from counting it again.
    if (!install.versioned) {
        install.versioned = true;
        CountLabel(cell.versions, row.fields.version);
    }
    // A started game means that the steps before it took place, so a missing downloaded or
    // installed report is made up for here. Each flag lets its step be counted once.
    const bool reachedInstall = status == kInstalled || status == kGameStarted;
    if ((status == kDownloaded || reachedInstall) && !install.downloaded) {
        install.downloaded = true;
        ++cell.downloaded;
    }
    if (reachedInstall && !install.installed) {
        install.installed = true;
        ++cell.installed;
        cell.installSeconds[Bucket(row.received - install.startTime)]++;
    }
    switch (status) {
        // This and the failures end the install. A plain kInstalled leaves it open, waiting for
        // the game's start or for the sweep.
        case kGameStarted:
            ++cell.gameStarted;
            Close(id);
            break;
        case kInstallFailed:
        case kGameNotStarted:
            ++cell.failed;
            CountLabel(cell.failures, (status == kInstallFailed ? "install: " : "game start: ") +
                                          row.fields.resultMessage);
            Close(id);
            break;
        default:
            break;
    }
}

// Files of the install may stay in files; their end reports then find no install, and the sweep
// removes those that never report.
void DashboardRollup::Close(uint64_t id) {
    installs.erase(id);
}

void DashboardRollup::Sweep(std::time_t now) {
    std::lock_guard<std::mutex> lock(guard);
    latest = std::max(latest, now);
    // Add calls SweepLocked while it holds the guard; calling Sweep from there would lock the same
    // mutex twice.
    SweepLocked(now);
}

void DashboardRollup::SweepLocked(std::time_t now) {
    swept = now;
    const std::time_t quiet = now - kAbandonAfter;
    for (auto it = installs.begin(); it != installs.end();) {
        const Install& install = it->second;
        if (install.lastReport >= quiet) {
            ++it;
            continue;
        }
        // A downloaded install that goes quiet is forgotten without being counted as abandoned.
        // This comes before old hours are dropped, so the count can still reach its cell.
        if (!install.downloaded) {
            ++CellOf(install.startHour, install.group).abandoned;
        }
        it = installs.erase(it);
    }
    for (auto it = files.begin(); it != files.end();) {
        it = it->second.lastReport < quiet ? files.erase(it) : std::next(it);
    }
    while (!hours.empty() && hours.begin()->first < now - keep) {
        for (auto& [group, cell] : hours.begin()->second) {
            for (const auto* labels :
                 {&cell.failures, &cell.systems, &cell.languages, &cell.versions}) {
                // Gives the dropped hour's labels back to the budget that CountLabel checks, or
                // new labels would in time all become "other".
                labelCount -= labels->size();
            }
        }
        cellCount -= hours.begin()->second.size();
        hours.erase(hours.begin());
    }
}

size_t DashboardRollup::OpenInstalls() const {
    std::lock_guard<std::mutex> lock(guard);
    return installs.size();
}

DashboardSummary DashboardRollup::Summarize(const DashboardQuery& query) const {
    std::lock_guard<std::mutex> lock(guard);
    DashboardSummary summary;
    // Cells hold full hours, so the start moves back to the hour: 10:40 becomes 10:00. An hour
    // that begins before the end of the range is counted whole.
    summary.from = query.from - query.from % 3600;
    summary.to = query.to;
    summary.group = query.group;
    int wanted = -1;  // every group
    if (!query.group.empty()) {
        const auto found = groupIndex.find(query.group);
        // Group numbers are never negative, so -2 matches no cell and an unknown group gives an
        // empty summary, not the figures of every group.
        wanted = found != groupIndex.end() ? found->second : query.group == kOther ? 0 : -2;
    }
    const std::time_t span = std::max<std::time_t>(summary.to - summary.from, 3600);
    // Hours per bar, rounded up so that a long range needs fewer bars. If kChartBars were 48, 100
    // hours would give (100 + 47) / 48 = 3 hours a bar.
    const std::time_t barHours = (span / 3600 + static_cast<std::time_t>(kChartBars) - 1) /
                                 static_cast<std::time_t>(kChartBars);
    std::map<std::string, long> failures, systems, languages, versions, groups;
    std::array<long, kBuckets> installSeconds{};
    std::array<long, kBuckets> speeds{};
    PlayerSketch players;
    for (auto hour = hours.lower_bound(summary.from); hour != hours.end() && hour->first < query.to;
         ++hour) {
        DashboardSummary::Hour bar;
        // Moves the hour back to the start of its bar: with 3 hours a bar, the hour 7 after the
        // start belongs to the bar at 6.
        bar.start =
            summary.from + (hour->first - summary.from) / (barHours * 3600) * barHours * 3600;
        for (const auto& [group, cell] : hour->second) {
            if (wanted != -1 && group != wanted) {
                continue;
            }
            summary.reports += cell.reports;
            summary.started += cell.started;
            summary.downloaded += cell.downloaded;
            summary.installed += cell.installed;
            summary.gameStarted += cell.gameStarted;
            summary.failed += cell.failed;
            summary.cancelled += cell.cancelled;
            summary.abandoned += cell.abandoned;
            summary.paused += cell.paused;
            summary.pauses += cell.pauses;
            bar.started += cell.started;
            bar.installed += cell.installed;
            bar.failed += cell.failed;
            AddAll(failures, cell.failures);
            AddAll(systems, cell.systems);
            AddAll(languages, cell.languages);
            AddAll(versions, cell.versions);
            if (cell.started > 0) {
                groups[groupNames[group]] += cell.started;
            }
            for (size_t i = 0; i < kBuckets; ++i) {
                installSeconds[i] += cell.installSeconds[i];
                speeds[i] += cell.speeds[i];
            }
            // Sketches are merged instead of adding up numbers of players, since one machine may
            // have started installs in several hours or groups.
            players.Merge(cell.players);
        }
        // Hours come in rising order, so those of one bar follow each other and comparing with the
        // last bar is enough. An hour without cells adds no bar of its own.
        if (summary.hours.empty() || summary.hours.back().start != bar.start) {
            summary.hours.push_back(bar);
        } else {
            summary.hours.back().started += bar.started;
            summary.hours.back().installed += bar.installed;
            summary.hours.back().failed += bar.failed;
        }
    }
    // The figure is an estimate, and where something was started it is shown as at least one
    // player.
    summary.players = summary.started > 0 ? std::max(1L, players.Estimate()) : 0;
    summary.medianInstallSeconds = static_cast<long>(Median(installSeconds));
    summary.medianBytesPerSecond = Median(speeds);
    summary.failures = Top(failures);
    summary.systems = Top(systems);
    summary.languages = Top(languages);
    summary.versions = Top(versions);
    summary.groups = Top(groups);
    // The throughput chart's bands, from the half-octaves.
    std::array<long, kBands.size() + 1> bands{};
    for (size_t i = 0; i < speeds.size(); ++i) {
        // The band edges are also bucket edges, so the middle value puts a whole bucket in the
        // right band: bucket 32 begins at 65536, its middle is 77936, and it goes to the second
        // band.
        const long long value = BucketValue(i);
        size_t band = 0;
        while (band < kBands.size() && value >= kBands[band]) {
            ++band;
        }
        bands[band] += speeds[i];
    }
    for (size_t i = 0; i < bands.size(); ++i) {
        const std::string label = i == 0 ? "below " + Rate(kBands[0])
                                  : i < kBands.size()
                                      ? Rate(kBands[i - 1]) + " to " + Rate(kBands[i])
                                      : Rate(kBands.back()) + " and more";
        summary.throughput.push_back({label, bands[i]});
    }
    return summary;
}
