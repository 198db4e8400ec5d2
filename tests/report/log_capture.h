// Collects the log lines written while it exists (GUI or main thread logging).
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include <wx/log.h>

namespace test {

class LogCapture : public wxLog {
  public:
    LogCapture() : previous(wxLog::SetActiveTarget(this)) { wxLog::EnableLogging(true); }
    ~LogCapture() override { wxLog::SetActiveTarget(previous); }

    // The lines with their time stamp removed: "[E] text".
    const std::vector<std::string>& Lines() const { return lines; }
    size_t Count(const std::string& line) const {
        return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
    }
    void Clear() { lines.clear(); }

  protected:
    void DoLogTextAtLevel(wxLogLevel, const wxString& text) override {
        std::string line(text.utf8_str());
        const size_t marker = line.find('[');
        lines.push_back(marker == std::string::npos ? line : line.substr(marker));
    }

  private:
    wxLog* previous;
    std::vector<std::string> lines;
};

}  // namespace test
