/*
 * Renders gathered DashboardStats as one HTML page with inline SVG. RenderDashboard sums the
 * totals and joins the charts; the throughput, file and reason charts turn their figures into Bar
 * rows for HorizontalBars, while HourChart draws its own grouped columns. Text that comes from
 * reports passes through EscapeHtml before it reaches the page. Nothing is kept between calls.
 */
#include "tools/report_service/dashboard_page.h"

#include <algorithm>
#include <sstream>
#include <vector>

namespace {

// Indexed by series in HourChart: started, completed, failed. The key in RenderDashboard uses the
// same order, and the other charts borrow single entries, so reordering changes all of them.
const char* const kColours[] = {"#3b7dd8", "#2e9e5b", "#d8453b"};

struct Bar {
    std::string label;
    long value;
    // Written to the page without escaping, so it may hold only text free of markup; FileChart
    // builds it from numbers and fixed words.
    std::string note;  // shown after the value, e.g. "(50%)"
};

// Formats in UTC and drops the minutes, so a time of 14:35 is shown as 14:00. The year is not
// shown either.
std::string HourLabel(std::time_t hour) {
    std::tm parts{};
    gmtime_r(&hour, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%m-%d %H:00", &parts);
    return text;
}

// Whole units, rounded down: 262144 gives "256 KiB/s" and 1048576 gives "1 MiB/s". The bucket
// limits are exact multiples, so their labels lose nothing.
std::string Rate(long long bytesPerSecond) {
    if (bytesPerSecond >= 1 << 20) {
        return std::to_string(bytesPerSecond >> 20) + " MiB/s";
    }
    return std::to_string(bytesPerSecond >> 10) + " KiB/s";
}

// Horizontal bars, one per row, with the label on the left and the number on the right.
std::string HorizontalBars(const std::vector<Bar>& bars, const char* colour, const char* id) {
    if (bars.empty()) {
        return "<p class=\"empty\">none</p>";
    }
    // Starting at 1 avoids a division by zero when every value is 0.
    long most = 1;
    for (const Bar& bar : bars) {
        most = std::max(most, bar.value);
    }
    const int rowHeight = 26;
    std::ostringstream svg;
    svg << "<svg id=\"" << id << "\" width=\"960\" height=\"" << bars.size() * rowHeight + 10
        << "\" role=\"img\">";
    int y = 5;
    for (const Bar& bar : bars) {
        // The longest bar is 360 wide and the others scale to it: with a largest value of 8, a
        // value of 2 gets 2 * 360 / 8 = 90. The rectangle is drawn at least 1 wide, so that a zero
        // row still shows a mark.
        const long width = bar.value * 360 / most;
        svg << "<text x=\"0\" y=\"" << y + 17 << "\" class=\"label\">" << EscapeHtml(bar.label)
            << "</text><rect x=\"330\" y=\"" << y + 3 << "\" width=\"" << std::max(width, 1L)
            << "\" height=\"18\" fill=\"" << colour << "\"/><text x=\"" << 336 + width << "\" y=\""
            << y + 17 << "\" class=\"value\">" << bar.value << bar.note << "</text>";
        y += rowHeight;
    }
    svg << "</svg>";
    return svg.str();
}

// Draws one group of three columns per hour present in the stats, oldest first because the map is
// sorted by time. Hours without a report have no entry, so neighbouring groups may lie more than
// an hour apart.
std::string HourChart(const DashboardStats& stats) {
    const auto& hours = stats.Hours();
    if (hours.empty()) {
        return "<p class=\"empty\">no reports yet</p>";
    }
    long most = 1;
    for (const auto& [hour, counts] : hours) {
        most = std::max({most, counts.started, counts.completed, counts.failed});
    }
    // Three columns of 16 at steps of 18 take up 52, which leaves a gap of 14 before the next
    // group.
    const int group = 66;
    const int height = 220;
    std::ostringstream svg;
    svg << "<svg id=\"hours\" width=\"" << std::max<size_t>(400, hours.size() * group + 60)
        << "\" height=\"" << height + 50 << "\" role=\"img\">";
    int x = 40;
    for (const auto& [hour, counts] : hours) {
        const long values[] = {counts.started, counts.completed, counts.failed};
        for (int series = 0; series < 3; ++series) {
            // The tallest column is 200 of the 220, which keeps room above it for its number. With
            // a largest value of 10, a value of 4 gets 4 * 200 / 10 = 80 and its top at 140, as
            // SVG's y grows downwards.
            const long barHeight = values[series] * (height - 20) / most;
            const long top = height - barHeight;
            svg << "<rect x=\"" << x + series * 18 << "\" y=\"" << top
                << "\" width=\"16\" height=\"" << barHeight << "\" fill=\"" << kColours[series]
                << "\"/><text x=\"" << x + series * 18 + 8 << "\" y=\"" << top - 4
                << "\" class=\"value\" text-anchor=\"middle\">" << values[series] << "</text>";
        }
        // 26 is the middle of the 52 that the three columns cover.
        svg << "<text x=\"" << x + 26 << "\" y=\"" << height + 18
            << "\" class=\"label\" text-anchor=\"middle\">" << HourLabel(hour) << "</text>";
        x += group;
    }
    svg << "<line x1=\"36\" y1=\"" << height << "\" x2=\"" << x << "\" y2=\"" << height
        << "\" stroke=\"#888\"/></svg>";
    return svg.str();
}

// There is one bucket more than there are limits, so the first and the last label name a single
// limit and those between name two. Bucket 2 reads "256 KiB/s to 1 MiB/s". Empty buckets are drawn
// too, so the scale is always complete.
std::string ThroughputChart(const DashboardStats& stats) {
    const auto& buckets = stats.Throughput();
    const auto& limits = DashboardStats::kBucketLimits;
    std::vector<Bar> bars;
    for (size_t i = 0; i < buckets.size(); ++i) {
        const std::string label = i == 0 ? "below " + Rate(limits[0])
                                  : i < limits.size()
                                      ? Rate(limits[i - 1]) + " to " + Rate(limits[i])
                                      : Rate(limits.back()) + " and more";
        bars.push_back({label, buckets[i], ""});
    }
    return HorizontalBars(bars, kColours[0], "throughput");
}

std::string FileChart(const DashboardStats& stats) {
    std::vector<Bar> bars;
    for (const auto& [url, counts] : stats.Files()) {
        // A file can have completions without a counted start, for instance when it was started
        // before Since(), so zero starts must not divide. For the same reason the percentage can
        // pass 100. Two completed of three started give 200 / 3 = 66, shown as "2 of 3 (66%)" and
        // followed by the failures.
        const long percent = counts.started > 0 ? counts.completed * 100 / counts.started : 0;
        bars.push_back({url, counts.completed,
                        " of " + std::to_string(counts.started) + " (" + std::to_string(percent) +
                            "%), " + std::to_string(counts.failed) + " failed"});
    }
    return HorizontalBars(bars, kColours[1], "files");
}

std::string ReasonChart(const DashboardStats& stats) {
    std::vector<Bar> bars;
    for (const auto& [reason, count] : stats.FailureReasons()) {
        bars.push_back({reason, count, ""});
    }
    // The map delivers reasons alphabetically; the sort puts the most frequent first. Reasons with
    // equal counts come in no fixed order.
    std::sort(bars.begin(), bars.end(),
              [](const Bar& a, const Bar& b) { return a.value > b.value; });
    return HorizontalBars(bars, kColours[2], "reasons");
}

}  // namespace

// Works in one pass, so the ampersands it writes are not escaped again. Bytes of multi-byte UTF-8
// characters match no case and pass through unchanged. Both quote characters are replaced, so the
// result fits attributes quoted either way.
std::string EscapeHtml(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string RenderDashboard(const DashboardStats& stats, const std::string& source,
                            std::time_t now) {
    // Summed from the same hours that HourChart draws, so the table and the chart agree. The
    // reports figure can be larger than the three sums together, because it also counts transfer
    // reports, cancellations and others that are none of the three.
    long started = 0, completed = 0, failed = 0;
    for (const auto& [hour, counts] : stats.Hours()) {
        started += counts.started;
        completed += counts.completed;
        failed += counts.failed;
    }
    std::ostringstream page;
    page << "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
            "<title>Tidewell downloads</title><style>"
            "body{font-family:sans-serif;margin:24px;color:#222}"
            "h2{margin-top:32px;font-size:18px}.label{font-size:12px;fill:#333}"
            ".value{font-size:12px;fill:#000}.empty{color:#888}"
            "table{border-collapse:collapse}td,th{padding:4px 12px;text-align:right}"
            ".key span{display:inline-block;width:12px;height:12px;margin:0 4px 0 12px}"
            "</style></head><body><h1>Tidewell downloads</h1>"
         << "<p>Reports received since " << EscapeHtml(HourLabel(stats.Since())) << " UTC, from "
         << EscapeHtml(source) << "; made " << EscapeHtml(HourLabel(now))
         << " UTC. Times are the service's clock (UTC).</p>"
         << "<table id=\"totals\"><tr><th>reports</th><th>started</th><th>completed</th>"
            "<th>failed</th></tr><tr><td id=\"total-reports\">"
         << stats.Reports() << "</td><td id=\"total-started\">" << started
         << "</td><td id=\"total-completed\">" << completed << "</td><td id=\"total-failed\">"
         << failed << "</td></tr></table>"
         << "<h2>Downloads per hour</h2><p class=\"key\"><span style=\"background:" << kColours[0]
         << "\"></span>started<span style=\"background:" << kColours[1]
         << "\"></span>completed<span style=\"background:" << kColours[2] << "\"></span>failed</p>"
         << HourChart(stats) << "<h2>Failure reasons</h2>" << ReasonChart(stats)
         << "<h2>Throughput (transfer reports by speed)</h2>" << ThroughputChart(stats)
         << "<h2>Completion per file</h2>" << FileChart(stats) << "</body></html>";
    return page.str();
}
