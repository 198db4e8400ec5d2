// Mirrors the download progress on the program's taskbar button (the
// launcher icon of the freedesktop docks on Linux).
#pragma once

#include <cstdint>
#include <memory>

class wxTopLevelWindow;
class TaskbarProgress;

// GUI thread only. Without the system's taskbar progress (on Linux, a session
// bus) every call does nothing.
class TaskbarGage {
  public:
    TaskbarGage();
    ~TaskbarGage();
    TaskbarGage(const TaskbarGage&) = delete;
    TaskbarGage& operator=(const TaskbarGage&) = delete;

    // Remembers window (not owned) and connects to the taskbar; a failed
    // connection leaves the progress unavailable. Call once.
    void Init(wxTopLevelWindow* window);
    // Shows completed / total; does nothing while unavailable or when both
    // values equal the ones sent last (also after ClearProgress).
    void SetProgress(uint64_t completed, uint64_t total);
    // Hides the progress; the last values stay remembered.
    void ClearProgress();
    // True once Init found the taskbar.
    bool IsAvailable() const;

  private:
    uint64_t completed = 0;
    uint64_t total = 0;
    wxTopLevelWindow* window = nullptr;
    std::unique_ptr<TaskbarProgress> taskbar;
};
