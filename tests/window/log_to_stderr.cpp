// Log lines of the code under test go to stderr: the toolkit's default target
// in a GUI program collects them for a message box at exit, which would wait
// for a click that never comes.
#include <gtest/gtest.h>
#include <wx/log.h>

namespace {

class StderrLog : public testing::Environment {
  public:
    void SetUp() override { delete wxLog::SetActiveTarget(new wxLogStderr()); }
};

[[maybe_unused]] testing::Environment* const registered =
    testing::AddGlobalTestEnvironment(new StderrLog);

}  // namespace
