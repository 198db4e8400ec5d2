// A test's helper program in a process of its own, its standard output on a
// pipe, ended at once as a power loss would end it: a POSIX process killed
// with SIGKILL, or a Windows one ended by TerminateProcess.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace test {

class ChildProcess {
  public:
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments);
    ~ChildProcess();  // kills it when it still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const;
    // Waits until its output holds text; false when the output ended or the
    // deadline passed first.
    bool WaitForOutput(const std::string& text, std::chrono::milliseconds deadline);
    // It has not ended yet.
    bool Running();
    // Ends it at once and waits until it is gone.
    void Kill();

  private:
    // Appends what came within milliseconds; false once the output ended.
    bool ReadSome(int milliseconds);

    struct System;
    std::unique_ptr<System> system;
    std::string output;
};

}  // namespace test
