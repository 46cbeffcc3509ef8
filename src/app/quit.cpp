#include "app/quit.h"

namespace vorlo::app {

Json to_json(const RunningBot& bot) {
    Json j = Json::object();
    j["kind"] = bot.kind;
    j["name"] = bot.name ? Json(*bot.name) : Json(nullptr);
    j["live"] = bot.live;
    return j;
}

Json quit_summary(const std::vector<RunningBot>& bots) {
    Json list = Json::array();
    for (const auto& b : bots) list.push_back(to_json(b));
    Json j = Json::object();
    j["bots"] = std::move(list);
    return j;
}

QuitFlow::QuitFlow(webview::AppWindow& window, QuitSources sources,
                   std::function<void(std::function<void()>)> spawn, const Clock& clock,
                   Sleeper& sleeper)
    : window_(window),
      sources_(std::move(sources)),
      spawn_(std::move(spawn)),
      clock_(clock),
      sleeper_(sleeper) {}

bool QuitFlow::hold_close() const {
    if (released_.load()) return false;
    return sources_.inflight_active && sources_.inflight_active() > 0;
}

void QuitFlow::request_quit() {
    std::vector<RunningBot> bots;
    if (sources_.running_bots) bots = sources_.running_bots();
    if (!confirmed_.load() && window_.has_main_window() && !bots.empty()) {
        window_.show_main();
        window_.emit(kQuitRequestedEvent, quit_summary(bots));
        return;
    }
    confirmed_ = true;
    if (!hold_close()) {
        window_.exit(0);
        return;
    }
    if (spawn_) {
        spawn_([this] { exit_hold(); });
    } else {
        exit_hold();
    }
}

void QuitFlow::app_quit() {
    confirmed_ = true;
    request_quit();
}

void QuitFlow::exit_hold() {
    if (sources_.set_closing) sources_.set_closing();
    const int64_t deadline = clock_.mono_ms() + kExitHoldMs;
    for (;;) {
        const size_t active = sources_.inflight_active ? sources_.inflight_active() : 0;
        if (active == 0 || clock_.mono_ms() >= deadline) break;
        sleeper_.sleep_ms(kExitHoldPollMs);
    }
    released_ = true;
    window_.exit(0);
}

}  // namespace vorlo::app
