// Collects the lines written through the toolkit's log while it is alive.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <wx/log.h>

namespace test {

// Installs itself as the active log target (with logging enabled) and puts the
// previous one back when destroyed. Create and destroy it on the main thread;
// lines logged by other threads arrive when Lines() flushes them.
class LogCapture : public wxLog {
  public:
    LogCapture() : previous(wxLog::SetActiveTarget(this)) { wxLog::EnableLogging(true); }
    ~LogCapture() override {
        wxLog::FlushActive();
        wxLog::SetActiveTarget(previous);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Main thread: the lines so far, after flushing what other threads queued.
    std::vector<std::string> Lines() {
        wxLog::FlushActive();
        std::lock_guard guard(lock);
        return lines;
    }
    // The lines without their time stamp: "[E] text".
    std::vector<std::string> Entries() {
        std::vector<std::string> entries;
        for (const std::string& line : Lines()) {
            const size_t marker = line.find('[');
            entries.push_back(marker == std::string::npos ? line : line.substr(marker));
        }
        return entries;
    }
    // True when some line contains text.
    bool Contains(const std::string& text) {
        for (const std::string& line : Lines()) {
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    // True when some line ends with text.
    bool HasLineEndingWith(const std::string& text) {
        for (const std::string& line : Lines()) {
            if (line.size() >= text.size() &&
                line.compare(line.size() - text.size(), text.size(), text) == 0) {
                return true;
            }
        }
        return false;
    }
    void Clear() {
        wxLog::FlushActive();
        std::lock_guard guard(lock);
        lines.clear();
    }

  protected:
    void DoLogTextAtLevel(wxLogLevel, const wxString& text) override {
        std::lock_guard guard(lock);
        lines.push_back(text.utf8_string());
    }

  private:
    wxLog* previous;
    std::mutex lock;
    std::vector<std::string> lines;
};

}  // namespace test
