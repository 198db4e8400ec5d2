// Collects the lines written through the toolkit's log while it is alive.
#pragma once

#include <string>
#include <vector>

#include <wx/log.h>

namespace test {

class LogCapture : public wxLog {
  public:
    LogCapture() : previous(wxLog::SetActiveTarget(this)) {}
    ~LogCapture() override { wxLog::SetActiveTarget(previous); }

    // The lines so far, after flushing what other threads queued.
    std::vector<std::string> Lines() {
        wxLog::FlushActive();
        return lines;
    }
    // True when a line ends with text (lines start with a time stamp).
    bool HasLineEndingWith(const std::string& text) {
        for (const std::string& line : Lines()) {
            if (line.size() >= text.size() &&
                line.compare(line.size() - text.size(), text.size(), text) == 0) {
                return true;
            }
        }
        return false;
    }

  protected:
    void DoLogTextAtLevel(wxLogLevel, const wxString& message) override {
        lines.push_back(std::string(message.utf8_str()));
    }

  private:
    wxLog* previous;
    std::vector<std::string> lines;
};

}  // namespace test
