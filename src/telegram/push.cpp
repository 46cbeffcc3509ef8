#include "telegram/push.h"

#include "platform/build_info.h"

namespace vorlo::telegram {

bool Categories::on(Category c) const {
    switch (c) {
        case Category::KillSwitch:
            return kill_switch;
        case Category::BotError:
            return bot_error;
        case Category::StopLoss:
            return stop_loss;
        case Category::DealClosed:
            return deal_closed;
    }
    return false;
}

Route choose_route(const PushView& view, Category category) {
    Route r;
    if (!view.enabled) return r;
    const bool has_token = view.token && !view.token->empty();
    const Mode mode = view.mode ? *view.mode : (has_token ? Mode::Own : Mode::Official);
    if (mode == Mode::Own) {
        if (!has_token || !view.chat_id) return r;
        if (!view.categories.on(category)) return r;
        r.kind = Route::Kind::Own;
        r.token = *view.token;
        r.chat_id = *view.chat_id;
        return r;
    }
    if (!view.official_linked || view.blocked || !view.categories.on(category)) return r;
    r.kind = Route::Kind::Official;
    return r;
}

std::string line_message(std::string_view text, bool live) {
    std::string out = build::kProductName;
    out += " \u00b7 ";
    out += live ? "LIVE" : "Paper";
    out += '\n';
    out += text;
    return out;
}

PushSender::PushSender(OwnBot& bot, OfficialHandOver to_official)
    : bot_(bot), to_official_(std::move(to_official)) {
    thread_ = std::jthread([this](std::stop_token st) { run(st); });
}

PushSender::~PushSender() {
    thread_.request_stop();
    cv_.notify_all();
}

bool PushSender::enqueue(Route route, std::string message) {
    if (route.kind == Route::Kind::None) return false;
    {
        std::lock_guard lk(mu_);
        if (queue_.size() >= kMaxQueued) return false;
        queue_.push_back(Item{std::move(route), std::move(message)});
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
            if (!cv_.wait(lk, st, [&] { return !queue_.empty(); })) return;
            item = std::move(queue_.front());
            queue_.pop_front();
            busy_ = true;
        }
        if (item.route.kind == Route::Kind::Own) {
            // A failed send is recorded by the send itself; the push has no
            // one to report it to.
            (void)tasks::send(bot_, item.route.token, item.route.chat_id, item.message);
        } else if (to_official_) {
            std::vector<std::string> one;
            one.push_back(std::move(item.message));
            to_official_(std::move(one));
        }
        item.route.token.clear();
        {
            std::lock_guard lk(mu_);
            busy_ = false;
        }
        cv_.notify_all();
    }
}

void send_line_for(PushSender& sender, const PushView& view, Category category,
                   std::string_view text, bool live) {
    Route route = choose_route(view, category);
    if (route.kind == Route::Kind::None) return;
    sender.enqueue(std::move(route), line_message(text, live));
}

}  // namespace vorlo::telegram
