#include "link/session.h"

#include <cstdio>

#include "ovald-link/envelope.h"
#include "ovald-link/messages.h"
#include "platform/runtime.h"
#include "platform/secret_string.h"

namespace vorlo::link {

using Steady = std::chrono::steady_clock;
using Kind = LinkState::Kind;

void to_json(Json& j, const LinkState& v) {
    j = Json::object();
    switch (v.kind) {
        case Kind::Unpaired:
            j["state"] = "unpaired";
            break;
        case Kind::Connecting:
            j["state"] = "connecting";
            break;
        case Kind::Connected:
            j["state"] = "connected";
            break;
        case Kind::Retrying:
            j["state"] = "retrying";
            j["in_secs"] = v.in_secs;
            break;
        case Kind::Stopped:
            j["state"] = "stopped";
            j["message"] = v.message;
            break;
    }
}

LinkState LinkStateCell::get() const {
    std::lock_guard lk(mu_);
    return value_;
}

void LinkStateCell::set(LinkState s) {
    std::lock_guard lk(mu_);
    value_ = std::move(s);
    if (observer_) observer_(value_);
}

void LinkStateCell::set_unless_stopped(const std::stop_token& st, LinkState s) {
    std::lock_guard lk(mu_);
    if (st.stop_requested()) return;
    value_ = std::move(s);
    if (observer_) observer_(value_);
}

void LinkStateCell::on_set(std::function<void(const LinkState&)> observer) {
    std::lock_guard lk(mu_);
    observer_ = std::move(observer);
}

Disconnect classify(const ws::Error& e) {
    if (e.kind == ws::Error::Kind::Refused) {
        if (e.status == 401 || e.status == 403)
            return Disconnect::of(Disconnect::Kind::Unauthorized);
        if (e.status == 409) return Disconnect::of(Disconnect::Kind::DeskConflict);
    }
    return Disconnect::retry(e.text);
}

namespace {

uint64_t now_of(const SessionEnv& env) {
    return wall_ms(*env.clock);
}

// A header value with a control byte other than TAB would split the request.
bool usable_header(std::string_view v) {
    for (unsigned char c : v)
        if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
    return true;
}

void report(const SessionEnv& env, const ovald_link::LinkError& e) {
    const std::string line = "link: envelope rejected: " + e.message();
    if (env.diag)
        env.diag(line);
    else
        std::fprintf(stderr, "%s\n", line.c_str());
}

std::optional<Disconnect> send_envelope(ws::Connection& conn, const ovald_link::Envelope& env,
                                        const std::stop_token& stop) {
    auto text = ovald_link::envelope_text(env);
    if (!text) return Disconnect::retry(text.error().message());
    if (auto sent = conn.send_text(*text, stop); !sent) return classify(sent.error());
    return std::nullopt;
}

}  // namespace

Outcome connect_once(const SessionEnv& env, const std::string& relay_url,
                     const std::string& desk_id, const std::string& token, const SharedLink& link,
                     const SharedLinkState& state, std::stop_token stop) {
    auto fail = [](Disconnect d) { return Outcome{.clean = false, .reason = std::move(d)}; };
    if (!usable_header(token) || !usable_header(desk_id))
        return fail(Disconnect::of(Disconnect::Kind::Unauthorized));
    SecretString bearer(std::string_view("Bearer "));
    bearer.append(token);
    ws::Headers headers{{"Authorization", std::string(bearer.view())}, {"Ovald-Desk", desk_id}};
    auto opened = ws::Connection::open(relay_url + "/link/desk", headers, env.ws, stop);
    wipe_std_string(headers[0].second);
    if (!opened) return fail(classify(opened.error()));
    auto conn = std::move(opened).value();
    state->set_unless_stopped(stop, LinkState{.kind = Kind::Connected});

    // Both ticks fire at once when first awaited, then once per period.
    auto next_expiry = Steady::now();
    auto next_heartbeat = next_expiry;
    while (!stop.stop_requested()) {
        if (Steady::now() >= next_expiry) {
            next_expiry += env.second;
            std::lock_guard lk(link->mu);
            if (link->expired(now_of(env)))
                return fail(Disconnect::of(Disconnect::Kind::PairingExpired));
        }
        if (Steady::now() >= next_heartbeat) {
            next_heartbeat += env.heartbeat_tick;
            std::optional<ovald_link::Envelope> beat;
            {
                std::lock_guard lk(link->mu);
                const uint64_t now = now_of(env);
                const uint64_t gap =
                    now > link->last_heartbeat_ms() ? now - link->last_heartbeat_ms() : 0;
                if (!link->expired(now) && gap >= env.heartbeat_gap_ms) {
                    link->set_last_heartbeat_ms(now);
                    beat = link->send(now, ovald_link::Heartbeat{now});
                }
            }
            if (beat)
                if (auto d = send_envelope(*conn, *beat, stop)) return fail(std::move(*d));
        }
        auto in = conn->next(std::min(next_expiry, next_heartbeat), stop);
        if (!in) continue;
        if (in->kind == ws::Incoming::Kind::End) return Outcome{.clean = true};
        if (in->kind == ws::Incoming::Kind::Failed) return fail(classify(in->error));

        std::vector<ovald_link::Envelope> replies;
        std::optional<ovald_link::LinkError> rejected;
        {
            std::lock_guard lk(link->mu);
            auto handled = link->handle_raw(in->text, now_of(env));
            if (handled)
                replies = std::move(handled).value();
            else
                rejected = handled.error();
        }
        if (rejected) {
            report(env, *rejected);
            continue;
        }
        if (env.spend_pairing) env.spend_pairing();
        for (const auto& reply : replies)
            if (auto d = send_envelope(*conn, reply, stop)) return fail(std::move(*d));
    }
    return fail(Disconnect::retry("stopped"));
}

void run(const SessionEnv& env, const std::string& relay_url, const std::string& desk_id,
         const SharedLink& link, const SharedLinkState& state, std::stop_token stop) {
    ovald_desk_link::Reconnect backoff;
    bool refreshed_once = false;
    while (!stop.stop_requested()) {
        std::optional<Disconnect> reason;
        {
            std::lock_guard lk(link->mu);
            if (link->expired(now_of(env)))
                reason = Disconnect::of(Disconnect::Kind::PairingExpired);
        }
        if (!reason) {
            state->set_unless_stopped(stop, LinkState{.kind = Kind::Connecting});
            auto token = env.fresh_token ? env.fresh_token() : std::nullopt;
            if (!token) {
                reason = Disconnect::of(Disconnect::Kind::Unauthorized);
            } else {
                Outcome out = connect_once(env, relay_url, desk_id, *token, link, state, stop);
                if (stop.stop_requested()) {
                    wipe_std_string(*token);
                    return;
                }
                if (out.clean) {
                    wipe_std_string(*token);
                    backoff.reset();
                    refreshed_once = false;
                    if (!sleep_for(stop, env.second)) return;
                    continue;
                }
                if (out.reason.kind == Disconnect::Kind::Unauthorized) {
                    if (!refreshed_once && env.refresh_after_unauthorized &&
                        env.refresh_after_unauthorized(*token)) {
                        refreshed_once = true;
                        reason = Disconnect::retry("access token refreshed");
                    } else {
                        reason = std::move(out.reason);
                    }
                } else {
                    refreshed_once = false;
                    reason = std::move(out.reason);
                }
                wipe_std_string(*token);
            }
        }
        const auto decision = backoff.on_disconnect(*reason);
        if (decision.stop) {
            state->set_unless_stopped(stop,
                                      LinkState{.kind = Kind::Stopped, .message = decision.code});
            return;
        }
        state->set_unless_stopped(
            stop, LinkState{.kind = Kind::Retrying, .in_secs = decision.delay_secs});
        if (!sleep_for(stop, env.second * static_cast<int64_t>(decision.delay_secs))) return;
    }
}

}  // namespace vorlo::link
