/*
 * Asks a message bus whether an indicator host is registered, by reading one boolean property from
 * the known watcher names in turn until one says yes. Both entry points share that query and
 * differ in how they get and give up their connection. The calls block, and a failed connection or
 * query counts as no host.
 */
#include "platform/webview/tray_host.h"

#include <gio/gio.h>

namespace vorlo::webview {

namespace {

// Applies to each watcher's call, so two silent watchers cost about 2 x 1000 ms = 2 s.
constexpr int kCallTimeoutMs = 1000;

// KDE's watcher name is what indicator libraries and most hosts use; some
// hosts register the freedesktop one as well.
constexpr const char* kWatchers[] = {"org.kde.StatusNotifierWatcher",
                                     "org.freedesktop.StatusNotifierWatcher"};

bool registered_on(GDBusConnection* bus, const char* watcher) {
    GError* err = nullptr;
    // Without auto-start, asking does not launch a watcher that is not running; the call fails and
    // the answer is false.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, watcher, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", watcher, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &err);
    if (!reply) {
        g_clear_error(&err);
        return false;
    }
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    const bool yes = value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) &&
                     g_variant_get_boolean(value);
    if (value) g_variant_unref(value);
    g_variant_unref(reply);
    return yes;
}

bool any_registered(GDBusConnection* bus) {
    for (const char* w : kWatchers)
        if (registered_on(bus, w)) return true;
    return false;
}

}  // namespace

bool status_notifier_host_present() {
    GError* err = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (!bus) {
        g_clear_error(&err);
        return false;
    }
    const bool yes = any_registered(bus);
    // GLib shares the session connection across the process, so only this reference is dropped and
    // the connection stays open.
    g_object_unref(bus);
    return yes;
}

bool status_notifier_host_present_at(const std::string& address) {
    GError* err = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &err);
    if (!bus) {
        g_clear_error(&err);
        return false;
    }
    const bool yes = any_registered(bus);
    // This connection belongs to this call alone, so it is closed before its release.
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return yes;
}

}  // namespace vorlo::webview
