// Progress on the program's launcher icon through the launcher-entry signal
// of the freedesktop docks (com.canonical.Unity.LauncherEntry.Update on the
// session bus).
#pragma once

#include <memory>
#include <string>

// One private connection to the session bus. Update may be called from any
// one thread at a time; the signal is queued and sent by GLib's bus thread.
class LauncherEntry {
  public:
    // "application://" + the program's desktop entry file name: the entry the
    // package installs under the program's name, as SetDesktopProgramName set
    // it.
    static std::string DefaultAppUri();

    // A connection to the session bus named by the environment, or nullptr
    // when none can be made (no bus address, bus not running).
    static std::unique_ptr<LauncherEntry> Connect(const std::string& appUri = DefaultAppUri());
    ~LauncherEntry();
    LauncherEntry(const LauncherEntry&) = delete;
    LauncherEntry& operator=(const LauncherEntry&) = delete;

    // Emits Update(appUri, {"progress": progress, "progress-visible": true}).
    // False when the signal could not be queued.
    bool ShowProgress(double progress);
    // Emits Update(appUri, {"progress-visible": false}).
    bool HideProgress();
    // Blocks until queued signals went out; false on a bus error.
    bool Flush();

    // The object path the signals are sent from:
    // /com/canonical/unity/launcherentry/ + the uri's letters and digits
    // (anything else becomes "_").
    static std::string ObjectPath(const std::string& appUri);

  private:
    struct Connection;
    LauncherEntry(std::unique_ptr<Connection> connection, std::string appUri);
    bool Emit(bool withProgress, double progress, bool visible);

    std::unique_ptr<Connection> connection;
    std::string appUri;
    std::string path;
};
