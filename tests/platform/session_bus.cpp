/*
 * Runs a private D-Bus daemon and collects launcher-entry signals from it. SessionBus starts the
 * daemon, reads its address and pid from a pipe, and publishes the address in the environment
 * until destruction. LauncherListener opens its own connection to that address. OnSignal fills the
 * update list only while WaitForCount runs the main context, so both work on one thread and need
 * no lock.
 */
#include "platform/session_bus.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace test {

namespace {

// A stream from popen has to be closed with pclose, which also waits for the shell it started.
struct PipeCloser {
    void operator()(FILE* file) const { pclose(file); }
};

// Returns one line without its line ending, or an empty string at end of input. A line over 1023
// characters comes back in pieces over several calls.
std::string ReadLine(FILE* file) {
    char buffer[1024];
    if (!std::fgets(buffer, sizeof buffer, file)) {
        return {};
    }
    std::string line = buffer;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    return line;
}

}  // namespace

SessionBus::SessionBus() {
    if (const char* value = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        previous = value;
    }
    // --fork returns once the daemon listens; it prints its address and pid.
    std::unique_ptr<FILE, PipeCloser> out(
        popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r"));
    if (!out) {
        return;
    }
    // The two reads must keep this order: the address is taken from the first line and the pid
    // from the second.
    address = ReadLine(out.get());
    const std::string pidText = ReadLine(out.get());
    // Missing output gives -1 and text that is not a number gives 0, and Ok() rejects both.
    pid = pidText.empty() ? -1 : std::atoi(pidText.c_str());
    if (Ok()) {
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }
}

SessionBus::~SessionBus() {
    // The check matters because kill treats 0 as the caller's process group and -1 as every
    // process it may signal.
    if (pid > 0) {
        kill(pid, SIGTERM);
    }
    if (previous) {
        setenv("DBUS_SESSION_BUS_ADDRESS", previous->c_str(), 1);
    } else {
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
}

LauncherListener::LauncherListener(const std::string& address) {
    GError* error = nullptr;
    // A connection of its own, not GLib's shared one, can be closed in the destructor without
    // affecting other users of the bus.
    connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (error) {
        g_error_free(error);
        return;
    }
    // The null sender, path and first argument are wildcards, so updates from every application
    // arrive.
    subscription = g_dbus_connection_signal_subscribe(
        connection, nullptr, "com.canonical.Unity.LauncherEntry", "Update", nullptr, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, &LauncherListener::OnSignal, this, nullptr);
    // The subscription is in place once the bus has the match rule; a round
    // trip to the bus ensures that.
    GVariant* reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetId", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply) {
        g_variant_unref(reply);
    }
}

LauncherListener::~LauncherListener() {
    if (connection) {
        // The subscription holds a raw pointer to this object, so it is dropped before the
        // connection is released.
        g_dbus_connection_signal_unsubscribe(connection, subscription);
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
    }
}

bool LauncherListener::WaitForCount(size_t count, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (updates.size() < count && std::chrono::steady_clock::now() < end) {
        // The iteration doesn't block, so the deadline is checked even when no signal comes. The 2
        // ms sleep keeps an idle wait from using a full core.
        if (!g_main_context_iteration(nullptr, FALSE)) {
            g_usleep(2000);
        }
    }
    return updates.size() >= count;
}

void LauncherListener::OnSignal(GDBusConnection*, const gchar*, const gchar* path, const gchar*,
                                const gchar*, GVariant* parameters, gpointer self) {
    LauncherUpdate update;
    update.path = path;
    const gchar* uri = nullptr;
    GVariant* properties = nullptr;
    // "&s" lends a string owned by parameters, which is copied below. "@a{sv}" hands over a new
    // reference, which has to be released at the end.
    g_variant_get(parameters, "(&s@a{sv})", &uri, &properties);
    update.appUri = uri;
    double progress = 0;
    // The lookup fails when the key is absent or has another type, leaving the optional empty. A
    // missing progress thus stays distinct from 0.
    if (g_variant_lookup(properties, "progress", "d", &progress)) {
        update.progress = progress;
    }
    gboolean visible = FALSE;
    if (g_variant_lookup(properties, "progress-visible", "b", &visible)) {
        update.visible = visible != FALSE;
    }
    g_variant_unref(properties);
    static_cast<LauncherListener*>(self)->updates.push_back(update);
}

}  // namespace test
