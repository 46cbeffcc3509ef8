// The indicator-host probe against a private message bus of its own: no
// watcher, a watcher without a host, and a watcher with one, under either
// watcher name.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "fakes/fake_tray_host.h"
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

TEST(TrayHost, FoundOnlyWhenAWatcherHasAHostRegistered) {
    PrivateBus bus;
    if (bus.address().empty()) GTEST_SKIP() << "no dbus-daemon";
    EXPECT_FALSE(status_notifier_host_present_at(bus.address()));  // no watcher at all
    {
        fakes::FakeTrayHost w(bus.address(), "org.kde.StatusNotifierWatcher", false);
        EXPECT_FALSE(status_notifier_host_present_at(bus.address()));
    }
    {
        fakes::FakeTrayHost w(bus.address(), "org.kde.StatusNotifierWatcher", true);
        EXPECT_TRUE(status_notifier_host_present_at(bus.address()));
    }
    {
        fakes::FakeTrayHost w(bus.address(), "org.freedesktop.StatusNotifierWatcher", true);
        EXPECT_TRUE(status_notifier_host_present_at(bus.address()));
    }
    EXPECT_FALSE(status_notifier_host_present_at("unix:path=/nonexistent-bus-socket"));
}

}  // namespace
}  // namespace vorlo::webview
