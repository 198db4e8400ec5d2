/*
 * Turns one finished DashboardSummary into a page, a JSON object or CSV lines, without changing it
 * or keeping any state. All three take the single figures from Totals, and the JSON and CSV take
 * their lists from Lists, so a figure added there appears in each form that uses it. Text that
 * comes from reports or from the query is escaped at the point where it is written, in the way
 * that form needs. Times are written in UTC throughout.
 */
#include "tools/report_service/dashboard_page.h"

#include <algorithm>
#include <sstream>
#include <utility>
#include <vector>

#include <json/value.h>

#include "tools/report_service/report_log.h"

namespace {

// Used by position: the first three are started, installed and failed in the hour chart, and its
// key in RenderDashboard uses the same indexes. Changing the order here changes both together.
const char* const kColours[] = {"#3b7dd8", "#2e9e5b", "#d8453b", "#8a5cc2"};

using Counts = std::vector<DashboardSummary::Count>;

// The single figures, in the order every form shows them.
std::vector<std::pair<const char*, long long>> Totals(const DashboardSummary& s) {
    // These names are also the JSON keys, the CSV labels and the ends of the element ids in the
    // page, and RenderDashboard picks the two medians out by name, so renaming one affects all of
    // these.
    return {{"reports", s.reports},
            {"players", s.players},
            {"started", s.started},
            {"downloaded", s.downloaded},
            {"installed", s.installed},
            {"game-started", s.gameStarted},
            {"failed", s.failed},
            {"cancelled", s.cancelled},
            {"abandoned", s.abandoned},
            {"paused", s.paused},
            {"pauses", s.pauses},
            {"median-install-seconds", s.medianInstallSeconds},
            {"median-bytes-per-second", s.medianBytesPerSecond}};
}

// The lists, by the names the JSON and the CSV give them.
std::vector<std::pair<const char*, const Counts*>> Lists(const DashboardSummary& s) {
    // The pointers lead into the summary passed in, so the result must not outlive it.
    return {{"failures", &s.failures}, {"systems", &s.systems}, {"languages", &s.languages},
            {"versions", &s.versions}, {"groups", &s.groups},   {"throughput", &s.throughput}};
}

// The buffer must hold the formatted text and its terminating zero, since strftime leaves the
// contents unspecified when they do not fit. The longest format used here gives 20 characters, as
// in "2024-01-31T12:00:00Z".
std::string Stamp(std::time_t when, const char* format) {
    std::tm parts{};
    gmtime_r(&when, &parts);
    char text[32];
    std::strftime(text, sizeof text, format, &parts);
    return text;
}

// A negative value means there was nothing to take a median of. Units change late so that small
// figures keep some precision, and division cuts off the rest: 119 gives "119 s", 120 gives "2
// min", 7199 gives "119 min" and 7200 gives "2 h".
std::string Duration(long seconds) {
    if (seconds < 0) {
        return "-";
    }
    if (seconds < 120) {
        return std::to_string(seconds) + " s";
    }
    if (seconds < 7200) {
        return std::to_string(seconds / 60) + " min";
    }
    return std::to_string(seconds / 3600) + " h";
}

std::string Speed(long long bytesPerSecond) {
    if (bytesPerSecond < 0) {
        return "-";
    }
    // The shift binds tighter than the comparison, so the limit is 1048576. One byte less is shown
    // as "1023 KiB/s", and anything under 1024 as "0 KiB/s".
    return bytesPerSecond >= 1 << 20 ? std::to_string(bytesPerSecond >> 20) + " MiB/s"
                                     : std::to_string(bytesPerSecond >> 10) + " KiB/s";
}

// Empty when whole is zero, which avoids the division and also lets charts without a meaningful
// total leave the percentage out. The result is cut, not rounded: 2 of 3 gives 66%.
std::string Percent(long part, long whole) {
    return whole > 0 ? " (" + std::to_string(part * 100 / whole) + "%)" : "";
}

// Horizontal bars, one per row, label on the left and the number on the right.
std::string HorizontalBars(const Counts& bars, const char* colour, const char* id, long whole = 0) {
    if (bars.empty()) {
        return "<p class=\"empty\">none</p>";
    }
    // Starts at 1 so that a chart whose values are all zero does not divide by zero below.
    long most = 1;
    for (const auto& bar : bars) {
        most = std::max(most, bar.value);
    }
    const int rowHeight = 26;
    std::ostringstream svg;
    // Each bar takes 26 units and 10 are left as margin: three bars give a height of 88.
    svg << "<svg id=\"" << id << "\" width=\"960\" height=\"" << bars.size() * rowHeight + 10
        << "\" role=\"img\">";
    int y = 5;
    for (const auto& bar : bars) {
        // The longest bar is 360 wide and the others are in proportion: 50 beside a largest value
        // of 200 gives 90. The bar begins at 430, to the right of the label, and its number stands
        // 6 units after its end. A zero is still drawn one unit wide so that its row shows a mark.
        const long width = bar.value * 360 / most;
        svg << "<text x=\"0\" y=\"" << y + 17 << "\" class=\"label\">" << EscapeHtml(bar.label)
            << "</text><rect x=\"430\" y=\"" << y + 3 << "\" width=\"" << std::max(width, 1L)
            << "\" height=\"18\" fill=\"" << colour << "\"/><text x=\"" << 436 + width << "\" y=\""
            << y + 17 << "\" class=\"value\">" << bar.value << Percent(bar.value, whole)
            << "</text>";
        y += rowHeight;
    }
    svg << "</svg>";
    return svg.str();
}

// Draws three bars side by side for each entry of summary.hours, which may stand for several hours
// when the span is long. All three series share one scale, so their heights can be compared.
std::string HourChart(const DashboardSummary& summary) {
    if (summary.hours.empty()) {
        return "<p class=\"empty\">no reports yet</p>";
    }
    long most = 1;
    for (const auto& hour : summary.hours) {
        most = std::max({most, hour.started, hour.installed, hour.failed});
    }
    const int group = 60;
    const int height = 220;
    std::ostringstream svg;
    // Ten entries give 660 units. The lower limit of 400 keeps a chart with very few entries from
    // becoming too narrow; size_t is named because both arguments of max must have one type.
    svg << "<svg id=\"hours\" width=\"" << std::max<size_t>(400, summary.hours.size() * group + 60)
        << "\" height=\"" << height + 50 << "\" role=\"img\">";
    int x = 40;
    for (const auto& hour : summary.hours) {
        const long values[] = {hour.started, hour.installed, hour.failed};
        const char* colours[] = {kColours[0], kColours[1], kColours[2]};
        for (int series = 0; series < 3; ++series) {
            // The tallest bar is 200, which leaves 20 units above it for its number. With a
            // largest value of 200, a value of 50 is 50 high.
            const long barHeight = values[series] * (height - 20) / most;
            // SVG counts y downwards, so a bar standing on the base line at 220 starts at 220
            // minus its height.
            const long top = height - barHeight;
            svg << "<rect x=\"" << x + series * 16 << "\" y=\"" << top
                << "\" width=\"14\" height=\"" << barHeight << "\" fill=\"" << colours[series]
                << "\"/><text x=\"" << x + series * 16 + 7 << "\" y=\"" << top - 4
                << "\" class=\"value\" text-anchor=\"middle\">" << values[series] << "</text>";
        }
        // Three bars at steps of 16 take up 48 units, so 24 is the middle of the group.
        svg << "<text x=\"" << x + 24 << "\" y=\"" << height + 18
            << "\" class=\"label\" text-anchor=\"middle\">" << Stamp(hour.start, "%m-%d %H:00")
            << "</text>";
        x += group;
    }
    svg << "<line x1=\"36\" y1=\"" << height << "\" x2=\"" << x << "\" y2=\"" << height
        << "\" stroke=\"#888\"/></svg>";
    return svg.str();
}

// Carries the page's own range and group over to the JSON and CSV links, so that they show the
// same figures. The ampersands are written as entities because the result goes straight into an
// href attribute.
std::string QueryText(const DashboardSummary& summary) {
    std::string query = "?from=" + Stamp(summary.from, "%Y-%m-%dT%H:%M") +
                        "&amp;to=" + Stamp(summary.to, "%Y-%m-%dT%H:%M");
    if (!summary.group.empty()) {
        std::string escaped;
        // Bytes are read as unsigned because isalnum is undefined for negative values and the
        // index c >> 4 must stay within 0 to 15. A space becomes %20, and a UTF-8 letter becomes
        // one escape for each of its bytes.
        for (const unsigned char c : summary.group) {
            static const char kHex[] = "0123456789ABCDEF";
            if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
                escaped += static_cast<char>(c);
            } else {
                escaped += '%';
                escaped += kHex[c >> 4];
                escaped += kHex[c & 15];
            }
        }
        query += "&amp;group=" + escaped;
    }
    return query;
}

// Labels come from reports: one that a spreadsheet would take for a formula
// is marked as text.
std::string CsvField(const std::string& label) {
    // The mark is added before the quoting, so that it ends up inside the quotes. The label
    // =A1,"x" first becomes '=A1,"x" and then "'=A1,""x""".
    const std::string text =
        !label.empty() && std::string("=+-@\t\r").find(label[0]) != std::string::npos ? "'" + label
                                                                                      : label;
    // Only a separator, a quote or a line break makes quotes necessary; other text is written as
    // it is.
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    for (const char c : text) {
        quoted += c == '"' ? "\"\"" : std::string(1, c);
    }
    return quoted + "\"";
}

}  // namespace

// Works character by character on the input, so the entities it writes are not escaped again.
// Calling it twice on the same text would show the entities to the reader, so escape only where
// the text is written.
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

// Builds the whole page as one string, with the style and charts inside it. The form has an empty
// action, so it submits back to the address the page was opened from, and it is filled with the
// summary's own range. The title, source, group and chart labels go through EscapeHtml; the
// remaining text is fixed or made from numbers and times. The links to the other forms are
// relative, so they work under whatever path serves the page.
std::string RenderDashboard(const DashboardSummary& summary, const std::string& title,
                            const std::string& source, std::time_t now) {
    // Written by hand to keep the order of the steps. Started is passed as the whole, so each step
    // shows its share of the installs started.
    const Counts funnel = {{"started", summary.started},
                           {"downloaded", summary.downloaded},
                           {"installed", summary.installed},
                           {"game started", summary.gameStarted}};
    std::ostringstream page;
    page << "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
            "<title>"
         << EscapeHtml(title)
         << "</title><style>"
            "body{font-family:sans-serif;margin:24px;color:#222}"
            "h2{margin-top:32px;font-size:18px}.label{font-size:12px;fill:#333}"
            ".value{font-size:12px;fill:#000}.empty{color:#888}"
            "table{border-collapse:collapse}td,th{padding:2px 10px;text-align:right}"
            "th{text-align:left;font-weight:normal;color:#555}"
            ".key span{display:inline-block;width:12px;height:12px;margin:0 4px 0 12px}"
            "form input{margin-right:12px}</style></head><body><h1>"
         << EscapeHtml(title) << "</h1>"
         << "<form method=\"get\" action=\"\">from <input name=\"from\" value=\""
         << Stamp(summary.from, "%Y-%m-%dT%H:%M") << "\" size=\"16\">to <input name=\"to\" value=\""
         << Stamp(summary.to, "%Y-%m-%dT%H:%M")
         << "\" size=\"16\">group <input name=\"group\" value=\"" << EscapeHtml(summary.group)
         << "\" size=\"16\"><button type=\"submit\">Show</button></form>"
         << "<p>Installs started from " << Stamp(summary.from, "%Y-%m-%d %H:%M") << " to "
         << Stamp(summary.to, "%Y-%m-%d %H:%M") << " UTC"
         << (summary.group.empty() ? std::string() : ", group " + EscapeHtml(summary.group))
         << ", from " << EscapeHtml(source) << "; made " << Stamp(now, "%Y-%m-%d %H:%M:%S")
         << " UTC. An install is one machine's download of one group's files. The same figures: "
            "<a href=\"dashboard.json"
         << QueryText(summary) << "\">JSON</a>, <a href=\"dashboard.csv" << QueryText(summary)
         << "\">CSV</a>.</p><table id=\"totals\">";
    for (const auto& [name, value] : Totals(summary)) {
        const std::string label = name;
        // Only the page rounds the medians for reading; the JSON and CSV give the plain numbers,
        // with -1 when there is none.
        const std::string shown = label == "median-install-seconds"    ? Duration(value)
                                  : label == "median-bytes-per-second" ? Speed(value)
                                                                       : std::to_string(value);
        page << "<tr><th>" << name << "</th><td id=\"total-" << name << "\">" << shown
             << "</td></tr>";
    }
    page << "</table>"
         << "<h2>Funnel</h2>" << HorizontalBars(funnel, kColours[1], "funnel", summary.started)
         << "<h2>Installs per hour</h2><p class=\"key\"><span style=\"background:" << kColours[0]
         << "\"></span>started<span style=\"background:" << kColours[1]
         << "\"></span>installed<span style=\"background:" << kColours[2] << "\"></span>failed</p>"
         << HourChart(summary) << "<h2>Failures by stage and reason</h2>"
         << HorizontalBars(summary.failures, kColours[2], "failures")
         << "<h2>Installs by system</h2>" << HorizontalBars(summary.systems, kColours[3], "systems")
         << "<h2>By language</h2>" << HorizontalBars(summary.languages, kColours[3], "languages")
         << "<h2>By game version</h2>" << HorizontalBars(summary.versions, kColours[3], "versions")
         << "<h2>By group</h2>" << HorizontalBars(summary.groups, kColours[3], "groups")
         << "<h2>Throughput (transfer reports by speed)</h2>"
         << HorizontalBars(summary.throughput, kColours[0], "throughput") << "</body></html>";
    return page.str();
}

std::string DashboardJson(const DashboardSummary& summary) {
    Json::Value root(Json::objectValue);
    root["from"] = Stamp(summary.from, "%Y-%m-%dT%H:%M:%SZ");
    root["to"] = Stamp(summary.to, "%Y-%m-%dT%H:%M:%SZ");
    root["group"] = summary.group;
    for (const auto& [name, value] : Totals(summary)) {
        // The cast picks one exact JsonCpp constructor; a plain long long may match several
        // equally well and not compile.
        root[name] = static_cast<Json::Int64>(value);
    }
    for (const auto& [name, counts] : Lists(summary)) {
        Json::Value& list = root[name] = Json::Value(Json::arrayValue);
        for (const auto& count : *counts) {
            Json::Value item(Json::objectValue);
            item["label"] = count.label;
            item["count"] = static_cast<Json::Int64>(count.value);
            list.append(item);
        }
    }
    Json::Value& hours = root["hours"] = Json::Value(Json::arrayValue);
    for (const auto& hour : summary.hours) {
        Json::Value item(Json::objectValue);
        item["start"] = Stamp(hour.start, "%Y-%m-%dT%H:%M:%SZ");
        item["started"] = static_cast<Json::Int64>(hour.started);
        item["installed"] = static_cast<Json::Int64>(hour.installed);
        item["failed"] = static_cast<Json::Int64>(hour.failed);
        hours.append(item);
    }
    return OneLineJson(root) + "\n";
}

// Each line has the same three columns, whatever its section, so the file can be filtered by the
// first one. Names and times are made here and need no quoting; labels from reports go through
// CsvField.
std::string DashboardCsv(const DashboardSummary& summary) {
    std::ostringstream csv;
    csv << "section,label,value\r\n";
    for (const auto& [name, value] : Totals(summary)) {
        csv << "total," << name << "," << value << "\r\n";
    }
    for (const auto& [name, counts] : Lists(summary)) {
        for (const auto& count : *counts) {
            csv << name << "," << CsvField(count.label) << "," << count.value << "\r\n";
        }
    }
    for (const auto& hour : summary.hours) {
        const std::string start = Stamp(hour.start, "%Y-%m-%dT%H:%M:%SZ");
        // One hour becomes three lines, one per series, to stay within the three columns.
        csv << "hour-started," << start << "," << hour.started << "\r\n"
            << "hour-installed," << start << "," << hour.installed << "\r\n"
            << "hour-failed," << start << "," << hour.failed << "\r\n";
    }
    return csv.str();
}
