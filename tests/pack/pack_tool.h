// Runs the built tidewell-pack (its path is TIDEWELL_PACK) as a publisher would.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace test {

// Runs the tool with arguments through the shell, after prefix (shell
// commands such as a ulimit); returns its exit status and its output, both
// streams in one.
inline int RunPackTool(const std::string& arguments, std::string& output,
                       const std::string& prefix = "") {
    const std::string command = prefix + std::string(TIDEWELL_PACK) + " " + arguments + " 2>&1";
    std::FILE* pipe = popen(("exec 2>&1; " + command).c_str(), "r");
    if (!pipe) {
        return -1;
    }
    char buffer[4096];
    output.clear();
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        output.append(buffer, n);
    }
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace test
