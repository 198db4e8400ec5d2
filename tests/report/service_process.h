// tidewell-report-service as a child process, for tests that meet it as a
// publisher does: its port on standard output, its notes on standard error.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace test {

// Killed (by its pid) when done.
class ServiceProcess {
  public:
    // errorPath: where standard error goes ("" keeps the test's).
    explicit ServiceProcess(std::vector<std::string> arguments, const std::string& errorPath = "") {
        int out[2];
        if (pipe(out) != 0) {
            throw std::runtime_error("pipe");
        }
        pid = fork();
        if (pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            if (!errorPath.empty()) {
                const int err = open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                dup2(err, STDERR_FILENO);
            }
            std::vector<char*> argv;
            arguments.insert(arguments.begin(), TIDEWELL_REPORT_SERVICE);
            for (std::string& argument : arguments) {
                argv.push_back(argument.data());
            }
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        output = fdopen(out[0], "r");
    }
    ~ServiceProcess() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            Wait();
        }
        if (output != nullptr) {
            fclose(output);
        }
    }
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    // The next line the service printed (the first is its port), or "" at end of output.
    std::string ReadLine() {
        char line[256] = {};
        return std::fgets(line, sizeof line, output) ? std::string(line) : std::string();
    }
    int Wait() {
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    pid_t Pid() const { return pid; }

  private:
    pid_t pid = -1;
    FILE* output = nullptr;
};

}  // namespace test
