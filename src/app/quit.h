#pragma once
// Quitting: a quit while bots run asks the page first ("app://quit-requested");
// a confirmed quit waits up to 10 s, polling every 100 ms, for live entries
// being sent to an exchange, then exits with code 0.
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/json.h"
#include "platform/webview/shell.h"

namespace vorlo::app {

inline constexpr const char* kQuitRequestedEvent = "app://quit-requested";
inline constexpr int64_t kExitHoldMs = 10'000;
inline constexpr int64_t kExitHoldPollMs = 100;

// One bot running when a quit is asked for.
struct RunningBot {
    std::string kind;                 // BotKind, or "dca" / "grid" for strategy bots
    std::optional<std::string> name;  // strategy bots only
    bool live = false;
};
Json to_json(const RunningBot& bot);
// {"bots": [...]}, in the order given.
Json quit_summary(const std::vector<RunningBot>& bots);

// What the quit flow reads of the rest of the app. Empty members mean the
// subsystem does not exist yet: no bots, nothing in flight.
struct QuitSources {
    // Signal bots first (sorted by kind), then running strategy bots.
    std::function<std::vector<RunningBot>()> running_bots;
    // Size of the set of live entries being sent right now.
    std::function<size_t()> inflight_active;
    // From now on new live entries are refused ("liveAppClosing").
    std::function<void()> set_closing;
};

class QuitFlow {
  public:
    // `spawn` runs the exit-hold task off the caller's thread (the run
    // time's pool); empty runs it inline (tests).
    QuitFlow(webview::AppWindow& window, QuitSources sources,
             std::function<void(std::function<void()>)> spawn = {},
             const Clock& clock = system_clock(), Sleeper& sleeper = system_sleeper());

    // The one entry of every quit: tray item, Ctrl+Q, the shell's own exit
    // request and app_quit.
    void request_quit();
    // The page's confirmation: no further asking, then request_quit.
    void app_quit();
    // True while the hold has not ended and live entries are in flight.
    bool hold_close() const;

    bool confirmed() const { return confirmed_.load(); }
    bool released() const { return released_.load(); }

  private:
    void exit_hold();

    webview::AppWindow& window_;
    QuitSources sources_;
    std::function<void(std::function<void()>)> spawn_;
    const Clock& clock_;
    Sleeper& sleeper_;
    std::atomic<bool> confirmed_{false};
    std::atomic<bool> released_{false};
};

}  // namespace vorlo::app
