#pragma once
// A StatusNotifier watcher on a message bus, as an indicator host's desktop
// runs it: it owns the watcher name, answers IsStatusNotifierHostRegistered
// with the value given and accepts item registrations. Served on a thread of
// its own. GIO only.
#include <string>
#include <thread>

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;
typedef struct _GDBusConnection GDBusConnection;
typedef struct _GDBusNodeInfo GDBusNodeInfo;

namespace vorlo::fakes {

class FakeTrayHost {
  public:
    // `address` empty: the session bus.
    FakeTrayHost(const std::string& address, std::string name = "org.kde.StatusNotifierWatcher",
                 bool host = true);
    ~FakeTrayHost();
    FakeTrayHost(const FakeTrayHost&) = delete;
    FakeTrayHost& operator=(const FakeTrayHost&) = delete;

    // Whether the name was taken on the bus.
    bool serving() const { return serving_; }
    // Blocks until the bus connection closes.
    void wait_closed();

  private:
    void serve(const std::string& address);

    bool host_;
    std::string name_;
    bool serving_ = false;
    GMainContext* ctx_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* conn_ = nullptr;
    GDBusNodeInfo* info_ = nullptr;
    std::thread thread_;
};

}  // namespace vorlo::fakes
