// Collects the lines written through the toolkit's log while it is alive.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <wx/log.h>

namespace test {

// Installs itself as the active log target and puts the previous one back
// when destroyed. Create and destroy it on the main thread; lines logged by
// other threads arrive when Lines() flushes them.
class LogCapture : public wxLog {
  public:
    LogCapture() : previous(wxLog::SetActiveTarget(this)) {}
    ~LogCapture() override { wxLog::SetActiveTarget(previous); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Main thread: the lines so far, after flushing what other threads queued.
    std::vector<std::string> Lines() {
        wxLog::FlushActive();
        std::lock_guard guard(lock);
        return lines;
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
