// The indicator-host probe against a private message bus of its own: no
// watcher, a watcher without a host, and a watcher with one, under either
// watcher name.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/webview/tray_host.h"

extern char** environ;

namespace vorlo::webview {
namespace {

// A bus daemon of the test's own; its address, empty when none could start.
class PrivateBus {
  public:
    PrivateBus() {
        int out[2];
        if (::pipe(out) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        std::string a0 = "dbus-daemon", a1 = "--session", a2 = "--nofork", a3 = "--print-address=1";
        char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
        if (posix_spawnp(&pid_, "dbus-daemon", &fa, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(out[1]);
        char c = 0;
        while (pid_ > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') address_.push_back(c);
        ::close(out[0]);
    }
    ~PrivateBus() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    const std::string& address() const { return address_; }

  private:
    pid_t pid_ = -1;
    std::string address_;
};

constexpr const char* kXml =
    "<node><interface name='%s'>"
    "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "</interface></node>";

// A watcher under `name` answering `host` for its host property, served on
// a thread of its own.
class FakeWatcher {
  public:
    FakeWatcher(const std::string& address, const std::string& name, bool host)
        : host_(host), name_(name) {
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
    ~FakeWatcher() {
        g_main_context_invoke(
            ctx_,
            +[](gpointer loop) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            loop_);
        thread_.join();
        if (info_) g_dbus_node_info_unref(info_);
        g_main_loop_unref(loop_);
        g_main_context_unref(ctx_);
    }

  private:
    void serve(const std::string& address) {
        conn_ = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (!conn_) return;
        gchar* xml = g_strdup_printf(kXml, name_.c_str());
        info_ = g_dbus_node_info_new_for_xml(xml, nullptr);
        g_free(xml);
        static const GDBusInterfaceVTable vtable = {
            nullptr,
            +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**,
                gpointer self) -> GVariant* {
                return g_variant_new_boolean(static_cast<FakeWatcher*>(self)->host_);
            },
            nullptr,
            {}};
        g_dbus_connection_register_object(conn_, "/StatusNotifierWatcher", info_->interfaces[0],
                                          &vtable, this, nullptr, nullptr);
        GVariant* r = g_dbus_connection_call_sync(
            conn_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", name_.c_str(), 4u), nullptr,
            G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        if (r) g_variant_unref(r);
    }

    bool host_;
    std::string name_;
    GMainContext* ctx_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* conn_ = nullptr;
    GDBusNodeInfo* info_ = nullptr;
    std::thread thread_;
};

TEST(TrayHost, FoundOnlyWhenAWatcherHasAHostRegistered) {
    PrivateBus bus;
    if (bus.address().empty()) GTEST_SKIP() << "no dbus-daemon";
    EXPECT_FALSE(status_notifier_host_present_at(bus.address()));  // no watcher at all
    {
        FakeWatcher w(bus.address(), "org.kde.StatusNotifierWatcher", false);
        EXPECT_FALSE(status_notifier_host_present_at(bus.address()));
    }
    {
        FakeWatcher w(bus.address(), "org.kde.StatusNotifierWatcher", true);
        EXPECT_TRUE(status_notifier_host_present_at(bus.address()));
    }
    {
        FakeWatcher w(bus.address(), "org.freedesktop.StatusNotifierWatcher", true);
        EXPECT_TRUE(status_notifier_host_present_at(bus.address()));
    }
    EXPECT_FALSE(status_notifier_host_present_at("unix:path=/nonexistent-bus-socket"));
}

}  // namespace
}  // namespace vorlo::webview
