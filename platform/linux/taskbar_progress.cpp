/*
 * Shows progress on the dock by turning byte or item counts into a fraction for a LauncherEntry.
 * Connect returns null when no entry can be had, so a DockProgress always starts with one.
 */
#include "platform/taskbar_progress.h"

#include "platform/launcher_entry.h"

namespace {

class DockProgress : public TaskbarProgress {
  public:
    explicit DockProgress(std::unique_ptr<LauncherEntry> entry) : entry(std::move(entry)) {}

    bool Show(uint64_t completed, uint64_t total) override {
        // The dock wants a fraction.
        double fraction =
            total == 0 ? 0.0 : static_cast<double>(completed) / static_cast<double>(total);
        // Caps an overrun: 150 of 100 gives 1.5 and is shown as 1.0. A total of 0 shows as 0.
        return entry->ShowProgress(fraction > 1.0 ? 1.0 : fraction);
    }
    bool Hide() override { return entry->HideProgress(); }

  private:
    std::unique_ptr<LauncherEntry> entry;
};

}  // namespace

std::unique_ptr<TaskbarProgress> TaskbarProgress::Connect(void*) {
    std::unique_ptr<LauncherEntry> entry = LauncherEntry::Connect();
    if (!entry) {
        return nullptr;
    }
    return std::make_unique<DockProgress>(std::move(entry));
}
