// Download progress on the program's taskbar button: ITaskbarList3 on
// Windows, the freedesktop docks' launcher entry (LauncherEntry) on Linux.
#pragma once

#include <cstdint>
#include <memory>

// GUI thread only.
class TaskbarProgress {
  public:
    // Nothing when the system offers no such progress. nativeWindow is the
    // top-level window's handle (the toolkit's GetHandle); Linux docks follow
    // the program, not a window, and ignore it.
    static std::unique_ptr<TaskbarProgress> Connect(void* nativeWindow);
    virtual ~TaskbarProgress() = default;

    // Shows completed out of total; a total of 0 shows as empty, completed
    // beyond total as full. False when the system refused.
    virtual bool Show(uint64_t completed, uint64_t total) = 0;
    // Takes the progress off the button.
    virtual bool Hide() = 0;
};
