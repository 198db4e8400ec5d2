/*
 * Sends progress signals over a private D-Bus connection. Connect opens the connection and hands
 * it to the constructor, which derives the object path from the app uri once. ShowProgress and
 * HideProgress both go through Emit, which builds the property dictionary and queues one signal
 * without waiting for it to go out. Flush does the waiting, and the destructor calls it before
 * closing. Bus failures come back as false or nullptr.
 */
#include "platform/launcher_entry.h"

#include <gio/gio.h>

#include "kiln/log/logger.h"

namespace {

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
struct TextFree {
    void operator()(gchar* text) const { g_free(text); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
using TextPtr = std::unique_ptr<gchar, TextFree>;

constexpr const char* kInterface = "com.canonical.Unity.LauncherEntry";

}  // namespace

// Keeps the GDBus type out of the header; destroying it releases this object's reference to the
// connection.
struct LauncherEntry::Connection {
    std::unique_ptr<GDBusConnection, ObjectUnref> bus;
};

std::string LauncherEntry::DefaultAppUri() {
    // The name the windows carry as their class: docks match both to one entry.
    const gchar* name = g_get_prgname();
    return std::string("application://") + (name != nullptr ? name : "") + ".desktop";
}

std::unique_ptr<LauncherEntry> LauncherEntry::Connect(const std::string& appUri) {
    // A private connection, not the shared singleton: the singleton ends the
    // whole process when the bus goes away.
    GError* raw = nullptr;
    TextPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    ErrorPtr error(raw);
    if (!address) {
        Logger::DebugLog(wxString("Launcher progress unavailable : ") +
                         wxString::FromUTF8(error ? error->message : ""));
        return nullptr;
    }
    raw = nullptr;
    // The connection authenticates as a client, then greets the bus to get its unique name there.
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    std::unique_ptr<GDBusConnection, ObjectUnref> bus(
        g_dbus_connection_new_for_address_sync(address.get(), flags, nullptr, nullptr, &raw));
    error.reset(raw);
    if (!bus) {
        Logger::DebugLog(wxString("Launcher progress unavailable : ") +
                         wxString::FromUTF8(error ? error->message : ""));
        return nullptr;
    }
    g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
    auto connection = std::make_unique<Connection>();
    connection->bus = std::move(bus);
    // The constructor is private, so make_unique cannot reach it.
    return std::unique_ptr<LauncherEntry>(new LauncherEntry(std::move(connection), appUri));
}

// path is built from the member, since the parameter has been moved from; this needs appUri
// declared before path in the class.
LauncherEntry::LauncherEntry(std::unique_ptr<Connection> connection, std::string appUri)
    : connection(std::move(connection)),
      appUri(std::move(appUri)),
      path(ObjectPath(this->appUri)) {}

LauncherEntry::~LauncherEntry() {
    // Let a last hide reach the dock before the connection closes.
    Flush();
    g_dbus_connection_close_sync(connection->bus.get(), nullptr, nullptr);
}

std::string LauncherEntry::ObjectPath(const std::string& appUri) {
    std::string path = "/com/canonical/unity/launcherentry/";
    for (char c : appUri) {
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        path += plain ? c : '_';
    }
    // An object path may not end in a slash.
    if (appUri.empty()) {
        path += '_';
    }
    return path;
}

bool LauncherEntry::ShowProgress(double progress) {
    return Emit(true, progress, true);
}

bool LauncherEntry::HideProgress() {
    return Emit(false, 0.0, false);
}

bool LauncherEntry::Emit(bool withProgress, double progress, bool visible) {
    // Building the tuple with g_variant_new also ends this builder, so it needs no clearing.
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    // Hiding leaves the progress key out and sends only the visibility.
    if (withProgress) {
        g_variant_builder_add(&properties, "{sv}", "progress", g_variant_new_double(progress));
    }
    g_variant_builder_add(&properties, "{sv}", "progress-visible", g_variant_new_boolean(visible));
    // No destination is given, so the signal is broadcast; a true result means queued, not
    // delivered.
    GError* raw = nullptr;
    // The floating tuple is consumed by the call.
    const gboolean sent = g_dbus_connection_emit_signal(
        connection->bus.get(), nullptr, path.c_str(), kInterface, "Update",
        g_variant_new("(sa{sv})", appUri.c_str(), &properties), &raw);
    ErrorPtr error(raw);
    if (!sent) {
        Logger::DebugLog(wxString("Launcher progress not sent : ") +
                         wxString::FromUTF8(error ? error->message : ""));
    }
    return sent;
}

// The error text is freed unlogged, so the caller learns only that flushing failed.
bool LauncherEntry::Flush() {
    GError* raw = nullptr;
    const gboolean flushed = g_dbus_connection_flush_sync(connection->bus.get(), nullptr, &raw);
    ErrorPtr error(raw);
    return flushed;
}
