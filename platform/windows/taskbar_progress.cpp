/*
 * Shows progress on a window's taskbar button through the shell's ITaskbarList3. Connect checks
 * the system version, initialises COM and creates the list, then hands both duties of cleaning up
 * to the returned object; null means there is no taskbar progress to show.
 */
#include "platform/taskbar_progress.h"

#include <windows.h>

#include <objbase.h>
#include <shobjidl.h>

#include <algorithm>

namespace {

// The shell's taskbar list for one window, on a COM apartment of its own
// initialisation (balanced on release).
class ShellTaskbar : public TaskbarProgress {
  public:
    ShellTaskbar(HWND window, ITaskbarList3* list) : window(window), list(list) {}
    ~ShellTaskbar() override {
        // The list must go before COM is closed. CoUninitialize counts per thread, so the object
        // has to be destroyed on the thread that called Connect.
        list->Release();
        CoUninitialize();
    }
    ShellTaskbar(const ShellTaskbar&) = delete;
    ShellTaskbar& operator=(const ShellTaskbar&) = delete;

    bool Show(uint64_t completed, uint64_t total) override {
        // Clamped to total: 120 of 100 is shown as 100.
        return SUCCEEDED(list->SetProgressValue(window, std::min(completed, total), total));
    }
    bool Hide() override { return SUCCEEDED(list->SetProgressState(window, TBPF_NOPROGRESS)); }

  private:
    HWND window;
    ITaskbarList3* list;
};

// Taskbar progress came with Windows 7 (6.1).
bool SystemHasTaskbarProgress() {
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (!GetVersionExW(&version)) {
        return false;
    }
#pragma GCC diagnostic pop
    return version.dwMajorVersion > 6 ||
           (version.dwMajorVersion == 6 && version.dwMinorVersion >= 1);
}

}  // namespace

std::unique_ptr<TaskbarProgress> TaskbarProgress::Connect(void* nativeWindow) {
    if (nativeWindow == nullptr || !SystemHasTaskbarProgress()) {
        return nullptr;
    }
    // S_FALSE, for COM already initialised on this thread, passes as success and needs its
    // CoUninitialize as well.
    if (FAILED(CoInitialize(nullptr))) {
        return nullptr;
    }
    ITaskbarList3* list = nullptr;
    if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                reinterpret_cast<void**>(&list))) ||
        list == nullptr) {
        CoUninitialize();
        return nullptr;
    }
    list->HrInit();
    return std::make_unique<ShellTaskbar>(static_cast<HWND>(nativeWindow), list);
}
