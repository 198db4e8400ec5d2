// Log lines written outside a LogCapture go to standard error: the toolkit's
// default target in a GUI program would show them in a dialog that no one
// closes.
#include <gtest/gtest.h>

#include <wx/log.h>

namespace {

class StderrLog : public testing::Environment {
  public:
    void SetUp() override { delete wxLog::SetActiveTarget(new wxLogStderr()); }
};

const testing::Environment* const kStderrLog = testing::AddGlobalTestEnvironment(new StderrLog());

}  // namespace
