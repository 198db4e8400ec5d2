#include "window/taskbar_gage.h"

#include "platform/launcher_entry.h"

TaskbarGage::TaskbarGage() = default;

TaskbarGage::~TaskbarGage() = default;

void TaskbarGage::Init(wxTopLevelWindow* window) {
    this->window = window;
    if (!taskbar) {
        taskbar = LauncherEntry::Connect();
    }
}

void TaskbarGage::SetProgress(uint64_t completed, uint64_t total) {
    if (!taskbar || (completed == this->completed && total == this->total)) {
        return;
    }
    this->completed = completed;
    this->total = total;
    // The dock wants a fraction; an unknown total shows as empty, a done count
    // beyond the total as full.
    double fraction =
        total == 0 ? 0.0 : static_cast<double>(completed) / static_cast<double>(total);
    if (fraction > 1.0) {
        fraction = 1.0;
    }
    taskbar->ShowProgress(fraction);
}

void TaskbarGage::ClearProgress() {
    if (taskbar) {
        taskbar->HideProgress();
    }
}

bool TaskbarGage::IsAvailable() const {
    return taskbar != nullptr;
}
