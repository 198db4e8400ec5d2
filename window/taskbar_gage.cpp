/*
 * Forwards progress to the connection made in Init and drops a pair equal to the last one sent,
 * sparing the taskbar repeated updates.
 */
#include "window/taskbar_gage.h"

#include <wx/toplevel.h>

#include "platform/taskbar_progress.h"

TaskbarGage::TaskbarGage() = default;

// Defined here, where TaskbarProgress is a complete type, because the unique_ptr member has to
// delete it.
TaskbarGage::~TaskbarGage() = default;

void TaskbarGage::Init(wxTopLevelWindow* window) {
    this->window = window;
    if (!taskbar) {
        taskbar = TaskbarProgress::Connect(window != nullptr ? window->GetHandle() : nullptr);
    }
}

void TaskbarGage::SetProgress(uint64_t completed, uint64_t total) {
    if (!taskbar || (completed == this->completed && total == this->total)) {
        return;
    }
    this->completed = completed;
    this->total = total;
    taskbar->Show(completed, total);
}

void TaskbarGage::ClearProgress() {
    if (taskbar) {
        taskbar->Hide();
    }
}

bool TaskbarGage::IsAvailable() const {
    return taskbar != nullptr;
}
