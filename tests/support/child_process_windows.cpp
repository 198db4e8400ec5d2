/*
 * Starts the child with CreateProcessW, its standard output on an anonymous pipe that is read by
 * polling. The process handle stays open until the destructor, so Running() and Kill() can still
 * ask about a child that has ended; a null handle marks a failed start.
 */
#include <windows.h>

#include <wx/string.h>

#include "support/child_process.h"

namespace test {

struct ChildProcess::System {
    HANDLE process = nullptr;
    HANDLE out = nullptr;
};

namespace {

// Arguments here are paths and numbers: quoting each is enough.
std::wstring CommandLine(const std::string& program, const std::vector<std::string>& arguments) {
    // CreateProcessW takes one string, so program a.exe with argument 5 becomes "a.exe" "5".
    std::wstring line = L"\"" + wxString::FromUTF8(program).ToStdWstring() + L"\"";
    for (const std::string& argument : arguments) {
        line += L" \"" + wxString::FromUTF8(argument).ToStdWstring() + L"\"";
    }
    return line;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments)
    : system(std::make_unique<System>()) {
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE write = nullptr;
    if (!CreatePipe(&system->out, &write, &inherited, 0)) {
        system->out = nullptr;
        return;
    }
    // CreatePipe made both ends inheritable, but the child needs only the writing one.
    SetHandleInformation(system->out, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    // CreateProcessW may modify its command line in place, so it needs a writable buffer of its
    // own.
    std::wstring line = CommandLine(program, arguments);
    PROCESS_INFORMATION started{};
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                       &started)) {
        // Closing the thread handle does not affect the running thread.
        CloseHandle(started.hThread);
        system->process = started.hProcess;
    }
    // The child holds the only writing end now: its end is the pipe's end.
    CloseHandle(write);
}

ChildProcess::~ChildProcess() {
    Kill();
    if (system->process != nullptr) {
        CloseHandle(system->process);
    }
    if (system->out != nullptr) {
        CloseHandle(system->out);
    }
}

bool ChildProcess::Started() const {
    return system->process != nullptr;
}

bool ChildProcess::ReadSome(int milliseconds) {
    // Pipes have no wait with a deadline: look every few milliseconds.
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(milliseconds);
    // The body runs before the time is checked, so even a wait of 0 ms looks once.
    do {
        DWORD available = 0;
        // This fails once the writing end is closed and the pipe has been emptied, which is how
        // the end of the output shows.
        if (!PeekNamedPipe(system->out, nullptr, 0, nullptr, &available, nullptr)) {
            return false;
        }
        // ReadFile would block on an empty pipe, past the deadline, so it is called only when
        // bytes are waiting.
        if (available > 0) {
            char buffer[256];
            DWORD got = 0;
            if (!ReadFile(system->out, buffer, sizeof buffer, &got, nullptr) || got == 0) {
                return false;
            }
            output.append(buffer, got);
            return true;
        }
        Sleep(5);
    } while (GetTickCount64() < end);
    return true;
}

bool ChildProcess::Running() {
    return Started() && WaitForSingleObject(system->process, 0) == WAIT_TIMEOUT;
}

void ChildProcess::Kill() {
    if (Running()) {
        TerminateProcess(system->process, 137);
        // TerminateProcess returns before the process is gone; the wait gives it up to 30 seconds
        // to finish.
        WaitForSingleObject(system->process, 30000);
    }
}

}  // namespace test
