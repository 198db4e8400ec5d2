#include "platform/process_start.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include "kiln/log/logger.h"

extern char** environ;

namespace {

struct Pipe {
    int fds[2] = {-1, -1};
    ~Pipe() {
        for (int fd : fds) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }
};

// Runs argv[0] (searched on PATH when search) in folder, detached by a double
// fork: the middle child ends at once and is reaped here, so the grandchild
// is adopted by init. A close-on-exec pipe carries an exec failure back.
// Returns 0 on success, else an errno value.
int SpawnDetached(const std::vector<std::string>& argv, const std::string& folder, bool search) {
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    const char* dir = folder.empty() ? nullptr : folder.c_str();

    Pipe report;
    if (pipe2(report.fds, O_CLOEXEC) != 0) {
        return errno;
    }
    const pid_t middle = fork();
    if (middle < 0) {
        return errno;
    }
    if (middle == 0) {
        // Only async-signal-safe calls from here on.
        close(report.fds[0]);
        const pid_t child = fork();
        if (child != 0) {
            _exit(child < 0 ? 1 : 0);
        }
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        int code = 0;
        if (setsid() < 0 || (dir && chdir(dir) != 0)) {
            code = errno;
        } else {
            if (search) {
                execvp(args[0], args.data());
            } else {
                execve(args[0], args.data(), environ);
            }
            code = errno;
        }
        ssize_t ignored = write(report.fds[1], &code, sizeof code);
        (void)ignored;
        _exit(127);
    }
    close(report.fds[1]);
    report.fds[1] = -1;
    int status = 0;
    while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return ECHILD;
    }
    // End of file without a code: the exec succeeded (close-on-exec).
    int code = 0;
    ssize_t got;
    while ((got = read(report.fds[0], &code, sizeof code)) < 0 && errno == EINTR) {
    }
    return got == static_cast<ssize_t>(sizeof code) ? (code ? code : ECHILD) : 0;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

void LogFailure(const char* what, const wxString& path, int code) {
    Logger::ErrorLog(wxString::Format("%s %s : %d", what, path, code));
}

}  // namespace

bool StartProgram(const wxString& path) {
    const std::string file = path.utf8_string();
    struct stat info {};
    if (file.empty() || stat(file.c_str(), &info) != 0) {
        LogFailure("Fail to start", path, errno);
        return false;
    }
    if (!S_ISREG(info.st_mode) || access(file.c_str(), X_OK) != 0) {
        return OpenWithDefault(path);
    }
    const int code = SpawnDetached({file}, FolderOf(file), false);
    if (code != 0) {
        LogFailure("Fail to start", path, code);
        return false;
    }
    return true;
}

bool OpenWithDefault(const wxString& path) {
    const std::string file = path.utf8_string();
    if (file.empty()) {
        return false;
    }
    // "--" is not understood by xdg-open; a leading "-" is made a path instead.
    const std::string argument = file[0] == '-' ? "./" + file : file;
    const int code = SpawnDetached({"xdg-open", argument}, std::string(), true);
    if (code != 0) {
        LogFailure("Fail to open", path, code);
        return false;
    }
    return true;
}

bool OpenFolder(const wxString& folder) {
    struct stat info {};
    const std::string dir = folder.utf8_string();
    if (dir.empty() || stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        LogFailure("Fail to open", folder, ENOTDIR);
        return false;
    }
    return OpenWithDefault(folder);
}
