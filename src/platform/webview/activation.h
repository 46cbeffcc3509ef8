#pragma once
// Single-instance activation: the running copy listens on a unix socket in
// its (private) data directory; a second launch connects and asks it to
// bring its window forward before it exits.
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>

#include "platform/result.h"
#include "platform/runtime.h"

namespace vorlo::webview {

inline constexpr const char* kActivationSocket = "fenu.activate";

class ActivationListener {
  public:
    // Starts listening at dir/fenu.activate (replacing a stale socket: the
    // caller holds the instance lock). `on_activate` runs on the listener's
    // own thread, a thread of `runtime`.
    static Result<std::unique_ptr<ActivationListener>> start(Runtime& runtime,
                                                             const std::filesystem::path& dir,
                                                             std::function<void()> on_activate);
    ~ActivationListener();
    ActivationListener(const ActivationListener&) = delete;
    ActivationListener& operator=(const ActivationListener&) = delete;

  private:
    ActivationListener(Runtime& runtime, int fd, int wake_read, int wake_write,
                       std::filesystem::path path, std::function<void()> on_activate);
    void wake();
    void loop();
    int fd_;
    int wake_read_;
    int wake_write_;
    std::filesystem::path path_;
    std::function<void()> on_activate_;
    Runtime::Thread thread_;
};

// Asks the running copy of dir to show its window. Best effort.
Status signal_running_copy(const std::filesystem::path& dir);

}  // namespace vorlo::webview
