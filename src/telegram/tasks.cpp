#include "telegram/tasks.h"

#include <algorithm>

#include "platform/text.h"
#include "telegram/official.h"

namespace vorlo::telegram {

namespace poll {

namespace {

std::vector<std::string_view> words_of(std::string_view s) {
    std::vector<std::string_view> out;
    size_t i = 0;
    auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (i < s.size()) {
        while (i < s.size() && space(s[i])) ++i;
        const size_t b = i;
        while (i < s.size() && !space(s[i])) ++i;
        if (i > b) out.push_back(s.substr(b, i - b));
    }
    return out;
}

std::string on_off(bool b) {
    return b ? "on" : "off";
}

}  // namespace

Route route(const Message& msg, std::optional<int64_t> linked_chat,
            const std::optional<Linking>& pending, bool commands_enabled, uint64_t now) {
    Route r;
    if (!msg.text) return r;
    const std::string_view text = trim_ws(*msg.text);
    if (pending && now < pending->expiry_ms && msg.chat.type == "private") {
        const auto w = words_of(text);
        if (w.size() == 2 && (w[0] == "/start" || w[0].rfind("/start@", 0) == 0) &&
            w[1] == pending->code) {
            r.kind = Route::Kind::Link;
            r.label = msg.chat.label();
            r.chat_id = msg.chat.id;
            return r;
        }
    }
    if (linked_chat && msg.chat.id == *linked_chat && !text.empty() && text.front() == '/') {
        const uint64_t sent = msg.date > 0 ? static_cast<uint64_t>(msg.date) * 1000 : 0;
        if (sent + kCommandMaxAgeMs < now) return r;
        r.chat_id = msg.chat.id;
        if (!commands_enabled) {
            r.kind = Route::Kind::CommandsOff;
            return r;
        }
        std::string_view first = words_of(text).front();
        if (auto at = first.find('@'); at != std::string_view::npos) first = first.substr(0, at);
        const std::string cmd = ascii_lower(first);
        r.kind = Route::Kind::RunCommand;
        r.command = cmd == "/status" ? ChatCommand::Status
                    : cmd == "/stop" ? ChatCommand::Stop
                                     : ChatCommand::Help;
    }
    return r;
}

std::string status_text(bool live, const DeskStatusLine& s) {
    std::string running = "0";
    if (!s.bots_running.empty()) {
        running = std::to_string(s.bots_running.size()) + " (";
        for (size_t i = 0; i < s.bots_running.size(); ++i) {
            if (i) running += ", ";
            running += s.bots_running[i];
        }
        running += ")";
    }
    const std::string pct = fixed_text(s.today_net_pct, 2);
    return message_header(live) + "\nBots running: " + running +
           "\nOpen positions: " + std::to_string(s.open_positions) + "\nToday net: " + pct +
           "%\nDaily loss stop: " + (s.kill_switch_tripped ? "tripped" : "not tripped");
}

std::string help_text(bool live) {
    return message_header(live) +
           "\n/status: bots running, open positions, today's net.\n/stop: stop new entries on "
           "every bot. Open positions stay open.";
}

std::string stop_text(bool live, bool stopped, std::optional<int64_t> open) {
    if (!stopped) return message_header(live) + "\nStop failed. Check the app.";
    return message_header(live) +
           "\nNew entries stopped on every bot (signal, DCA, Grid). Nothing was closed. Open "
           "positions still managed: " +
           (open ? std::to_string(*open) : std::string("unknown")) + ".";
}

std::string link_text(bool live, bool commands_enabled) {
    return message_header(live) + "\nLinked to this chat. Notifications are on. Commands are " +
           on_off(commands_enabled) + ".";
}

std::string commands_off_text(bool live) {
    return message_header(live) +
           "\nCommands are off. Turn them on in Settings, Notifications, Telegram.";
}

std::string run_command(TelegramManager& m, ChatCommand c) {
    const bool live = live_now(m);
    switch (c) {
        case ChatCommand::Help:
            return help_text(live);
        case ChatCommand::Status:
            return status_text(live, m.env.desk ? m.env.desk->status() : DeskStatusLine{});
        case ChatCommand::Stop: {
            if (!m.env.desk) return stop_text(live, false, std::nullopt);
            const StopAck ack = m.env.desk->stop_opening_all();
            return stop_text(live, ack.stopped, ack.open);
        }
    }
    return help_text(live);
}

void handle(TelegramManager& m, const SecretString& token, const Update& update) {
    if (!update.message) return;
    Route r;
    {
        std::lock_guard lk(m.inner_mu);
        Inner& in = m.inner;
        if (!in.token || !(*in.token == token)) return;
        r = route(*update.message, in.settings.chat_id, in.linking, in.settings.commands_enabled,
                  m.now());
    }
    switch (r.kind) {
        case Route::Kind::Ignore:
            return;
        case Route::Kind::Link: {
            Settings copy;
            bool commands = false;
            {
                std::lock_guard lk(m.inner_mu);
                Inner& in = m.inner;
                in.settings.chat_id = r.chat_id;
                in.settings.chat_label = r.label;
                in.settings.enabled = true;
                in.linking.reset();
                if (auto st = tasks::reset_cursors(m, in); !st) {
                    in.last_error = st.error();
                    in.last_error_from_poll = false;
                }
                commands = in.settings.commands_enabled;
                copy = in.settings;
            }
            if (auto st = tasks::save_settings(m, copy); !st)
                tasks::set_error(m, st.error(), false);
            (void)tasks::send(m.own, token, r.chat_id, link_text(live_now(m), commands));
            return;
        }
        case Route::Kind::CommandsOff:
            (void)tasks::send(m.own, token, r.chat_id, commands_off_text(live_now(m)));
            return;
        case Route::Kind::RunCommand:
            (void)tasks::send(m.own, token, r.chat_id, run_command(m, r.command));
            return;
    }
}

bool poll_once(TelegramManager& m, const std::function<void(int64_t ms)>& pause,
               const std::function<bool()>& cancelled) {
    SecretString token;
    int64_t offset = 0;
    {
        std::lock_guard lk(m.inner_mu);
        const Inner& in = m.inner;
        const uint64_t now = m.now();
        const bool listen = (in.linking && in.linking->expiry_ms > now) ||
                            (in.settings.chat_id.has_value() && in.settings.commands_enabled);
        if (in.settings.mode == Mode::Official || !in.token || !listen) return false;
        token = *in.token;
        offset = in.settings.update_offset;
    }
    Json body = Json::object();
    body["offset"] = offset;
    body["timeout"] = 25;
    body["allowed_updates"] = Json::array({"message"});
    auto res = m.own.api.call(token, "getUpdates", body, std::chrono::milliseconds(35'000), nullptr,
                              cancelled);
    auto fail = [&](std::string code) {
        tasks::set_error(m, std::move(code), true);
        if (pause) pause(10'000);
        return true;
    };
    if (!res) return fail(res.error());
    auto updates = json::read_doc<std::vector<Update>>(*res);
    if (!updates) return fail("telegramBadResponse");
    {
        std::lock_guard lk(m.inner_mu);
        if (m.inner.last_error && m.inner.last_error_from_poll) m.inner.last_error.reset();
    }
    int64_t next = offset;
    for (const auto& u : *updates) {
        if (u.update_id < INT64_MAX) next = std::max(next, u.update_id + 1);
        if (u.message) handle(m, token, u);
    }
    if (next != offset) {
        std::optional<Settings> copy;
        {
            std::lock_guard lk(m.inner_mu);
            if (m.inner.token && *m.inner.token == token) {
                m.inner.settings.update_offset = next;
                copy = m.inner.settings;
            }
        }
        if (copy) {
            if (auto st = tasks::save_settings(m, *copy); !st)
                tasks::set_error(m, st.error(), false);
        }
    }
    return true;
}

}  // namespace poll

namespace tasks {

namespace {

// Rounds whose first message Telegram refused before its lines are dropped.
constexpr uint32_t kMaxFirstRefusals = 3;

// Telegram refused the message itself (a bad request, an answer it could
// not give); time-outs, rate limits, network and server trouble pass.
bool is_refusal(std::string_view code) {
    return code == "telegramChatUnreachable" || code == "telegramBadResponse" ||
           (code.rfind("telegramHttp|4", 0) == 0);
}

}  // namespace

void notifier_tick(TelegramManager& m) {
    Route route;
    {
        std::lock_guard lk(m.inner_mu);
        route = choose_route(m.inner.push_view(), std::nullopt);
    }
    if (route.kind == Route::Kind::None) return;

    if (route.kind == Route::Kind::Official) {
        const bool signed_in = m.env.signed_in && m.env.signed_in();
        bool clear_outbox = false;
        bool resumed = false;
        std::optional<Settings> to_save;
        {
            std::lock_guard lk(m.inner_mu);
            Inner& in = m.inner;
            in.signed_in = signed_in;
            if (!signed_in) {
                clear_outbox = !in.paused;
                in.paused = true;
                in.queued = 0;
            } else if (in.paused) {
                in.paused = false;
                resumed = true;
                if (auto st = reset_cursors(m, in); !st) {
                    in.last_error = st.error();
                    in.last_error_from_poll = false;
                } else {
                    to_save = in.settings;
                }
            }
        }
        if (clear_outbox) {
            std::lock_guard lk(m.outbox_mu);
            m.outbox.clear();
        }
        if (!signed_in) return;
        if (resumed) {
            if (to_save)
                if (auto st = save_settings(m, *to_save); !st) set_error(m, st.error(), false);
            return;
        }
        auto snap = snapshot(m);
        if (!snap) return set_error(m, snap.error(), false);
        std::vector<std::string> messages;
        {
            std::lock_guard lk(m.inner_mu);
            Inner& in = m.inner;
            auto res = notify::pass(*snap, in.settings.cursors, in.watch);
            const bool moved = !(res.cursors == in.settings.cursors);
            messages =
                notify::compose(notify::filter(std::move(res.events), in.settings.categories));
            in.settings.cursors = std::move(res.cursors);
            in.watch = std::move(res.watch);
            if (moved) to_save = in.settings;
        }
        if (to_save)
            if (auto st = save_settings(m, *to_save); !st) set_error(m, st.error(), false);
        queue_official(m, std::move(messages));
        return;
    }

    auto snap = snapshot(m);
    if (!snap) return set_error(m, snap.error(), false);
    notify::PassResult res;
    Categories cats;
    uint64_t epoch = 0;
    {
        std::lock_guard lk(m.inner_mu);
        res = notify::pass(*snap, m.inner.settings.cursors, m.inner.watch);
        cats = m.inner.settings.categories;
        epoch = m.inner.epoch;
    }
    const auto messages = notify::compose(notify::filter(res.events, cats));
    for (size_t i = 0; i < messages.size(); ++i) {
        auto sent = send(m.own, route.token, route.chat_id, messages[i]);
        if (sent) {
            if (i == 0) m.with([](Inner& in) { in.first_refusals = 0; });
            continue;
        }
        if (i > 0) break;
        // Nothing went out: the same lines come again next round, unless
        // Telegram keeps refusing them as such; then they are given up so
        // later events are not held back for good (the error stays shown).
        const bool refused = is_refusal(sent.error());
        const bool give_up = m.with([&](Inner& in) {
            in.first_refusals = refused ? in.first_refusals + 1 : 0;
            if (in.first_refusals < kMaxFirstRefusals) return false;
            in.first_refusals = 0;
            return true;
        });
        if (!give_up) return;
        break;
    }
    route.token.clear();
    std::optional<Settings> to_save;
    {
        std::lock_guard lk(m.inner_mu);
        Inner& in = m.inner;
        const bool still = in.epoch == epoch && in.settings.enabled &&
                           choose_route(in.push_view(), std::nullopt).kind != Route::Kind::None;
        if (!still) return;
        const bool moved = !(res.cursors == in.settings.cursors);
        in.settings.cursors = std::move(res.cursors);
        in.watch = std::move(res.watch);
        if (moved) to_save = in.settings;
    }
    if (to_save)
        if (auto st = save_settings(m, *to_save); !st) set_error(m, st.error(), false);
}

Tasks spawn(TelegramManager& m, Runtime& runtime) {
    load(m);
    Tasks t;
    t.notifier =
        runtime.every("telegram notifier", std::chrono::seconds(30), std::chrono::seconds(30),
                      [&m](std::stop_token) { notifier_tick(m); });
    t.poller = runtime.thread("telegram poller", [&m](std::stop_token st) {
        auto pause = [st](int64_t ms) { (void)sleep_for(st, std::chrono::milliseconds(ms)); };
        auto cancelled = [st] { return st.stop_requested(); };
        while (!st.stop_requested()) {
            if (!poll::poll_once(m, pause, cancelled)) pause(3'000);
        }
    });
    return t;
}

}  // namespace tasks

}  // namespace vorlo::telegram
