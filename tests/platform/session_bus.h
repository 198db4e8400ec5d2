// A private D-Bus session daemon for one test, and a listener for the
// launcher-entry signals on it.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace test {

// Starts "dbus-daemon --session" with its own address and points
// DBUS_SESSION_BUS_ADDRESS at it; the destructor ends it and restores the
// variable. Ok() is false when the daemon could not be started.
class SessionBus {
  public:
    SessionBus();
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    bool Ok() const { return pid > 0 && !address.empty(); }
    const std::string& Address() const { return address; }

  private:
    int pid = -1;
    std::string address;
    std::optional<std::string> previous;
};

// One received Update signal.
struct LauncherUpdate {
    std::string path;
    std::string appUri;
    std::optional<double> progress;
    std::optional<bool> visible;
};

// Subscribes to com.canonical.Unity.LauncherEntry.Update on the bus given by
// address; signals arrive while WaitForCount runs the default main context.
class LauncherListener {
  public:
    explicit LauncherListener(const std::string& address);
    ~LauncherListener();
    LauncherListener(const LauncherListener&) = delete;
    LauncherListener& operator=(const LauncherListener&) = delete;

    bool Ok() const { return connection != nullptr; }
    // Runs the main context until count signals arrived or the deadline
    // passed; true when they arrived.
    bool WaitForCount(size_t count, std::chrono::milliseconds deadline = std::chrono::seconds(10));
    const std::vector<LauncherUpdate>& Updates() const { return updates; }

  private:
    static void OnSignal(GDBusConnection*, const gchar*, const gchar* path, const gchar*,
                         const gchar*, GVariant* parameters, gpointer self);

    GDBusConnection* connection = nullptr;
    guint subscription = 0;
    std::vector<LauncherUpdate> updates;
};

}  // namespace test
