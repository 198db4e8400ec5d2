/*
 * Formats byte counts and draws progress for long work, as a redrawn bar on a terminal or as plain
 * lines elsewhere. Advance adds to a running count and Finish forces the last drawing; both go
 * through Draw, which decides whether output is due.
 */
#include "tools/pack/progress.h"

#include <unistd.h>

#include <algorithm>

namespace {

// A bar redrawn more often would only cost time on slow terminals.
constexpr auto kRedraw = std::chrono::milliseconds(100);
constexpr int kBarWidth = 30;

}  // namespace

std::string FormatBytes(uint64_t bytes) {
    static const char* const units[] = {"KiB", "MiB", "GiB", "TiB"};
    if (bytes < 1024) {
        return std::to_string(bytes) + " B";
    }
    double value = static_cast<double>(bytes) / 1024;
    size_t unit = 0;
    // Stops at the last unit, so larger amounts stay in TiB. 1536 bytes print as "1.5 KiB".
    while (value >= 1024 && unit + 1 < std::size(units)) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

Progress::Progress(std::string label, uint64_t total, std::FILE* out)
    : Progress(std::move(label), total, out, isatty(fileno(out)) == 1) {}

Progress::Progress(std::string label, uint64_t total, std::FILE* out, bool terminal)
    : label(std::move(label)), total(total), out(out), terminal(terminal) {}

// Finish draws once at most, so an explicit call before destruction does not repeat the last line.
Progress::~Progress() {
    Finish();
}

void Progress::Advance(uint64_t bytes) {
    done += bytes;
    Draw(false);
}

void Progress::Finish() {
    if (!finished) {
        Draw(true);
        finished = true;
    }
}

void Progress::Draw(bool last) {
    // Capping done at total holds the bar at 100% when more arrives than announced. A total of 0
    // counts as complete and avoids dividing by zero.
    const int percent =
        total == 0 ? 100 : static_cast<int>(std::min<uint64_t>(done, total) * 100 / total);
    const std::string amount = FormatBytes(done) + (total ? " of " + FormatBytes(total) : "");
    if (!terminal) {
        // A line for every tenth of the work.
        const int tenth = percent / 10;
        if (tenth != lastTenth) {
            std::fprintf(out, "%s: %d%% (%s)\n", label.c_str(), percent, amount.c_str());
            std::fflush(out);
            lastTenth = tenth;
        }
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!last && now - lastDraw < kRedraw) {
        return;
    }
    lastDraw = now;
    // At 50% this gives 15 of 30 characters.
    const int filled = percent * kBarWidth / 100;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(kBarWidth - filled), ' ');
    // The carriage return goes back over the old line, and the escape sequence clears what a
    // longer one left behind.
    std::fprintf(out, "\r%s [%s] %3d%% %s\033[K%s", label.c_str(), bar.c_str(), percent,
                 amount.c_str(), last ? "\n" : "");
    std::fflush(out);
}
