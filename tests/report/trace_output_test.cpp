// Windows: trace lines reach the debugger output, as a debugger (or a viewer
// such as DebugView) reads it. The test runs itself again as its debuggee,
// which writes the machine identity's and the report crypto's traces.
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "report/crypto_api_helper.h"
#include "report/disk_info.h"

namespace {

constexpr const char* kChild = "TIDEWELL_TRACE_CHILD";

// The debug texts of the test run as a debuggee, in order; bounded.
std::vector<std::string> DebugTextsOfChild() {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring line =
        L"\"" + std::wstring(self) + L"\" --gtest_filter=TraceOutput.ReachesTheDebugger";
    SetEnvironmentVariableA(kChild, "1");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE,
                                        DEBUG_ONLY_THIS_PROCESS, nullptr, nullptr, &startup, &child);
    SetEnvironmentVariableA(kChild, nullptr);
    std::vector<std::string> texts;
    if (!started) {
        ADD_FAILURE() << "cannot start the debuggee: " << GetLastError();
        return texts;
    }
    const DWORD begun = GetTickCount();
    for (bool running = true; running && GetTickCount() - begun < 60000;) {
        DEBUG_EVENT event{};
        if (!WaitForDebugEvent(&event, 500)) {
            continue;
        }
        DWORD answer = DBG_CONTINUE;
        if (event.dwDebugEventCode == OUTPUT_DEBUG_STRING_EVENT) {
            const OUTPUT_DEBUG_STRING_INFO& info = event.u.DebugString;
            // Delivered narrow in the ANSI code page, or wide.
            const size_t unit = info.fUnicode ? 2 : 1;
            std::vector<char> bytes(info.nDebugStringLength * unit);
            SIZE_T read = 0;
            ReadProcessMemory(child.hProcess, info.lpDebugStringData, bytes.data(), bytes.size(),
                              &read);
            std::string text;
            for (size_t i = 0; i + unit <= read; i += unit) {
                if (bytes[i] == '\0' && (unit == 1 || bytes[i + 1] == '\0')) {
                    break;
                }
                text += bytes[i];
            }
            texts.push_back(text);
        } else if (event.dwDebugEventCode == EXCEPTION_DEBUG_EVENT &&
                   event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT) {
            answer = DBG_EXCEPTION_NOT_HANDLED;
        } else if (event.dwDebugEventCode == CREATE_PROCESS_DEBUG_EVENT) {
            CloseHandle(event.u.CreateProcessInfo.hFile);
        } else if (event.dwDebugEventCode == LOAD_DLL_DEBUG_EVENT) {
            CloseHandle(event.u.LoadDll.hFile);
        } else if (event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT) {
            running = false;
        }
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, answer);
    }
    TerminateProcess(child.hProcess, 1);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    return texts;
}

bool HasTextStartingWith(const std::vector<std::string>& texts, const std::string& start) {
    for (const std::string& text : texts) {
        if (text.rfind(start, 0) == 0 && text.back() == '\n') {
            return true;
        }
    }
    return false;
}

TEST(TraceOutput, ReachesTheDebugger) {
    if (std::getenv(kChild) != nullptr) {
        diskInfo(1).GetComputerId();
        CCryptoAPIHelper(0).SetKey(nullptr, 32);
        return;
    }
    const std::vector<std::string> texts = DebugTextsOfChild();
    EXPECT_TRUE(HasTextStartingWith(
        texts, "Trying to read the drive IDs using physical access with admin rights : Result ("));
    EXPECT_TRUE(HasTextStartingWith(texts, "Computer ID_______________________ : "));
    EXPECT_TRUE(HasTextStartingWith(texts, "SetKey: Provider is not valid"));
}

}  // namespace
