#include "telegram/push.h"

namespace vorlo::telegram {

Route choose_route(const PushView& view, std::optional<Category> category) {
    Route r;
    if (!view.enabled) return r;
    const bool has_token = view.token && !view.token->empty();
    const Mode mode = view.mode ? *view.mode : (has_token ? Mode::Own : Mode::Official);
    const bool switched_on = !category || view.categories.on(*category);
    if (mode == Mode::Own) {
        if (!has_token || !view.chat_id || !switched_on) return r;
        r.kind = Route::Kind::Own;
        r.token = *view.token;
        r.chat_id = *view.chat_id;
        return r;
    }
    if (!view.official_linked || view.blocked || !switched_on) return r;
    r.kind = Route::Kind::Official;
    return r;
}

PushSender::PushSender(OwnBot& bot, Resolve resolve, OfficialHandOver to_official)
    : bot_(bot), resolve_(std::move(resolve)), to_official_(std::move(to_official)) {
    thread_ = std::jthread([this](std::stop_token st) { run(st); });
}

PushSender::~PushSender() {
    thread_.request_stop();
    cv_.notify_all();
}

bool PushSender::enqueue(Category category, std::string message) {
    {
        std::lock_guard lk(mu_);
        if (queue_.size() >= kMaxQueued) return false;
        queue_.push_back(Item{category, std::move(message)});
    }
    cv_.notify_all();
    return true;
}

void PushSender::drain() {
    std::unique_lock lk(mu_);
    cv_.wait(lk, [&] { return queue_.empty() && !busy_; });
}

void PushSender::run(std::stop_token st) {
    for (;;) {
        Item item;
        {
            std::unique_lock lk(mu_);
            // At a stop, lines still queued are dropped.
            if (!cv_.wait(lk, st, [&] { return !queue_.empty(); }) || st.stop_requested()) return;
            item = std::move(queue_.front());
            queue_.pop_front();
            busy_ = true;
        }
        Route route = resolve_ ? resolve_(item.category) : Route{};
        if (route.kind == Route::Kind::Own) {
            // A failed send is recorded by the send itself; the push has no
            // one to report it to.
            (void)tasks::send(bot_, route.token, route.chat_id, item.message);
        } else if (route.kind == Route::Kind::Official && to_official_) {
            std::vector<std::string> one;
            one.push_back(std::move(item.message));
            to_official_(std::move(one));
        }
        route.token.clear();
        {
            std::lock_guard lk(mu_);
            busy_ = false;
        }
        cv_.notify_all();
    }
}

void send_line_for(PushSender& sender, Category category, std::string_view text, bool live) {
    sender.enqueue(category, line_message(text, live));
}

}  // namespace vorlo::telegram
