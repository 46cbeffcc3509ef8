#include "fakes/fake_tray_host.h"

#include <gio/gio.h>

#include <atomic>
#include <chrono>

namespace vorlo::fakes {

namespace {

constexpr const char* kXml =
    "<node><interface name='%s'>"
    "<method name='RegisterStatusNotifierItem'><arg name='service' type='s' direction='in'/>"
    "</method>"
    "<method name='RegisterStatusNotifierHost'><arg name='service' type='s' direction='in'/>"
    "</method>"
    "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
    "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "<property name='ProtocolVersion' type='i' access='read'/>"
    "</interface></node>";

}  // namespace

FakeTrayHost::FakeTrayHost(const std::string& address, std::string name, bool host)
    : host_(host), name_(std::move(name)) {
    ctx_ = g_main_context_new();
    loop_ = g_main_loop_new(ctx_, FALSE);
    std::atomic<bool> ready{false};
    thread_ = std::thread([this, address, &ready] {
        g_main_context_push_thread_default(ctx_);
        serve(address);
        ready = true;
        g_main_loop_run(loop_);
        if (conn_) {
            g_dbus_connection_close_sync(conn_, nullptr, nullptr);
            g_object_unref(conn_);
        }
        g_main_context_pop_thread_default(ctx_);
    });
    while (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

FakeTrayHost::~FakeTrayHost() {
    g_main_context_invoke(
        ctx_,
        +[](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        loop_);
    if (thread_.joinable()) thread_.join();
    if (info_) g_dbus_node_info_unref(info_);
    g_main_loop_unref(loop_);
    g_main_context_unref(ctx_);
}

void FakeTrayHost::wait_closed() {
    if (thread_.joinable()) thread_.join();
}

void FakeTrayHost::serve(const std::string& address) {
    if (address.empty()) {
        gchar* session = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!session) return;
        conn_ = g_dbus_connection_new_for_address_sync(
            session,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        g_free(session);
    } else {
        conn_ = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
    }
    if (!conn_) return;
    // The bus went away: the loop ends with it.
    g_signal_connect(conn_, "closed",
                     G_CALLBACK(+[](GDBusConnection*, gboolean, GError*, gpointer loop) {
                         g_main_loop_quit(static_cast<GMainLoop*>(loop));
                     }),
                     loop_);
    gchar* xml = g_strdup_printf(kXml, name_.c_str());
    info_ = g_dbus_node_info_new_for_xml(xml, nullptr);
    g_free(xml);
    static const GDBusInterfaceVTable vtable = {
        +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
            GDBusMethodInvocation* call,
            gpointer) { g_dbus_method_invocation_return_value(call, nullptr); },
        +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
            GError**, gpointer self) -> GVariant* {
            const std::string p = property;
            if (p == "IsStatusNotifierHostRegistered")
                return g_variant_new_boolean(static_cast<FakeTrayHost*>(self)->host_);
            if (p == "ProtocolVersion") return g_variant_new_int32(0);
            return g_variant_new_strv(nullptr, 0);
        },
        nullptr,
        {}};
    g_dbus_connection_register_object(conn_, "/StatusNotifierWatcher", info_->interfaces[0],
                                      &vtable, this, nullptr, nullptr);
    GVariant* r = g_dbus_connection_call_sync(
        conn_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", name_.c_str(), 4u), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (r) {
        guint32 code = 0;
        g_variant_get(r, "(u)", &code);
        serving_ = code == 1;  // primary owner
        g_variant_unref(r);
    }
}

}  // namespace vorlo::fakes
