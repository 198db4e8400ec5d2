/*
 * Runs the child through posix_spawn and keeps the reading end of a pipe on its standard output. A
 * failed start leaves the pid at -1, which turns Running() and Kill() into no-ops. Once waitpid
 * has collected the child, the reaped flag stops its pid from being used again, as the system may
 * have given it to another process.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/child_process.h"

extern char** environ;

namespace test {

struct ChildProcess::System {
    pid_t pid = -1;
    int out = -1;
    bool reaped = false;
};

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments)
    : system(std::make_unique<System>()) {
    int pipe[2];
    // Both ends close on exec; the copy that dup2 puts on standard output does not carry that
    // flag, so it is the only one the child keeps.
    if (::pipe2(pipe, O_CLOEXEC) != 0) {
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    if (spawned != 0) {
        ::close(pipe[0]);
        return;
    }
    system->pid = pid;
    system->out = pipe[0];
}

ChildProcess::~ChildProcess() {
    Kill();
    if (system->out >= 0) {
        ::close(system->out);
    }
}

bool ChildProcess::Started() const {
    return system->pid > 0;
}

bool ChildProcess::ReadSome(int milliseconds) {
    pollfd ready{system->out, POLLIN, 0};
    // A timeout is not the end of the output, hence true. A hang-up also wakes poll, and the read
    // below then returns 0.
    if (::poll(&ready, 1, milliseconds) != 1) {
        return true;
    }
    char buffer[256];
    const ssize_t got = ::read(system->out, buffer, sizeof buffer);
    if (got <= 0) {
        return false;
    }
    output.append(buffer, static_cast<size_t>(got));
    return true;
}

bool ChildProcess::Running() {
    if (!Started() || system->reaped) {
        return false;
    }
    // With WNOHANG, 0 means the child still runs; its pid means it was collected by this very
    // call.
    system->reaped = ::waitpid(system->pid, nullptr, WNOHANG) != 0;
    return !system->reaped;
}

void ChildProcess::Kill() {
    if (!Started() || system->reaped) {
        return;
    }
    ::kill(system->pid, SIGKILL);
    ::waitpid(system->pid, nullptr, 0);
    system->reaped = true;
}

}  // namespace test
