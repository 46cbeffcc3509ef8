#include "tvlink/commands.h"

#include <cmath>
#include <memory>

#include "bot/engine/entry_rules.h"
#include "platform/text.h"
#include "tvlink/loop.h"
#include "tvlink/message.h"

namespace vorlo::tvlink::commands {

namespace {

constexpr uint64_t kOnlineWithinMs = 15'000;

template <class T>
Json opt(const std::optional<T>& v) {
    return v ? Json(*v) : Json(nullptr);
}

// The change written first and taken by the running link only once the
// store took it: a refused write leaves the link as it was.
template <class F>
Status change_stored(CommandEnv& env, F&& change) {
    if (!env.data_dir.path()) return Err{"appDataDirUnavailable"};
    std::lock_guard saving(env.tv.save_lock());
    Stored next = env.tv.stored_copy();
    change(next);
    VORLO_TRY(save_stored(env.store, env.data_dir, next));
    env.tv.with([&](Inner& in) { change(in.stored); });
    return {};
}

template <class T>
Result<T> or_code(api::ApiResult<T> r) {
    if (!r) return Err{r.error().code()};
    return std::move(*r);
}

// Where the feed of the signed-in account ends, for a link that never began
// here for that account.
struct LinkBegin {
    std::optional<std::string> account;
    api::FeedHead head;
};

// None when the account's link began already; the read's code when the
// head could not be read.
Result<std::optional<LinkBegin>> head_if_never_began(CommandEnv& env) {
    const auto who = env.session.sign_in_id();
    const auto account = env.session.account();
    if (!env.tv.with([&](Inner& in) { return in.stored.first_read_for(account); }))
        return std::optional<LinkBegin>();
    VORLO_ASSIGN_OR_RETURN(auto head, or_code(env.tv.api.head(env.session)));
    // Read under another sign-in, it is no start of this account's link.
    if (env.session.sign_in_id() != who) return Err{"tvSignedOut"};
    return std::optional<LinkBegin>(LinkBegin{account, std::move(head)});
}

}  // namespace

void to_json(Json& j, const TvStatus& v) {
    j = Json::object();
    j["signedIn"] = v.signed_in;
    j["server"] = opt(v.server);
    j["serverError"] = opt(v.server_error);
    j["prefs"] = v.prefs;
    j["results"] = v.results;
    j["lastError"] = opt(v.last_error);
    j["lastPollAt"] = opt(v.last_poll_at);
    j["transport"] = opt(v.transport);
    j["online"] = v.online;
    j["notice"] = opt(v.notice);
    j["noticeTouched"] = v.notice_touched;
    j["pending"] = v.pending;
    j["streamError"] = opt(v.stream_error);
}

void to_json(Json& j, const SymbolMinimum& v) {
    j = Json::object();
    j["symbol"] = v.symbol;
    j["status"] = v.status;
    j["price"] = opt(v.price);
    j["minQty"] = opt(v.min_qty);
    j["minNotional"] = opt(v.min_notional);
    j["minUsdt"] = opt(v.min_usdt);
}

bool online(const std::optional<std::string>& transport, std::optional<uint64_t> last_poll_at,
            int64_t now_ms) {
    if (transport == "stream") return true;
    if (!last_poll_at) return false;
    const uint64_t now = now_ms > 0 ? static_cast<uint64_t>(now_ms) : 0;
    const uint64_t age = now > *last_poll_at ? now - *last_poll_at : 0;
    return age <= kOnlineWithinMs;
}

TvStatus status(CommandEnv& env) {
    TvStatus out;
    auto server = env.tv.api.status(env.session);
    if (server) {
        out.server = *server;
        if (server->active) {
            if (auto notice = env.tv.api.settings(env.session)) out.notice = *notice;
        }
    } else if (server.error().is("tvSignedOut")) {
        out.signed_in = false;
    } else {
        out.server_error = server.error().code();
    }
    const int64_t now = env.clock.now_ms();
    env.tv.with([&](Inner& in) {
        out.prefs = Prefs{in.stored.receive, in.stored.execute};
        out.results = in.stored.results;
        out.pending = in.stored.pending.size();
        out.notice_touched = in.stored.notify_touched;
        out.last_error = in.last_error;
        out.stream_error = in.stream_error;
        if (in.transport) out.transport = std::string(in.transport);
        out.last_poll_at = in.last_poll_at;
        out.online = online(out.transport, out.last_poll_at, now);
    });
    return out;
}

Result<TvStatus> tv_set_prefs(CommandEnv& env, Prefs prefs) {
    // A link switched on for the first time in this folder begins where the
    // feed ends now, before it is on: what the feed holds then is the
    // account's past, every later event is this folder's. Without that
    // point nothing can tell them apart, so the link stays off.
    std::optional<LinkBegin> begin;
    if (prefs.receive || prefs.execute) {
        VORLO_ASSIGN_OR_RETURN(begin, head_if_never_began(env));
    }
    VORLO_TRY(change_stored(env, [&](Stored& stored) {
        stored.execute = prefs.execute;
        stored.receive = prefs.receive || prefs.execute;
        if (begin) stored.begin_link_for(begin->account, begin->head);
    }));
    return status(env);
}

Result<TvStatus> tv_set_notice(CommandEnv& env, std::optional<bool> notify_offline,
                               std::optional<uint32_t> offline_after_s) {
    if (offline_after_s && (*offline_after_s < 10 || *offline_after_s > 600))
        return Err{"tvOfflineAfterRange|10–600"};
    VORLO_TRY(or_code(env.tv.api.set_settings(env.session, notify_offline, offline_after_s)));
    VORLO_TRY(change_stored(env, [](Stored& stored) { stored.notify_touched = true; }));
    return status(env);
}

Result<api::CreatedUrl> tv_create_url(CommandEnv& env) {
    VORLO_ASSIGN_OR_RETURN(auto created, or_code(env.tv.api.create(env.session)));
    // Only this folder knows the new URL yet: its link may begin here. When
    // the feed cannot be read now, switching the link on reads it.
    if (auto begin = head_if_never_began(env); begin.ok() && *begin) {
        (void)change_stored(
            env, [&](Stored& stored) { stored.begin_link_for((*begin)->account, (*begin)->head); });
    }
    return created;
}

Result<TvStatus> tv_revoke(CommandEnv& env) {
    VORLO_TRY(or_code(env.tv.api.revoke(env.session)));
    return status(env);
}

Result<TvStatus> tv_send_test(CommandEnv& env) {
    VORLO_TRY(or_code(env.tv.api.test(env.session)));
    const bool on = env.tv.with([](Inner& in) { return in.stored.receive || in.stored.execute; });
    if (on && env.pass) env.pass();
    return status(env);
}

std::vector<AlertResult> tv_results(CommandEnv& env) {
    return env.tv.with([](Inner& in) { return in.stored.results; });
}

SymbolMinimum tv_symbol_minimum(CommandEnv& env, std::string_view symbol) {
    SymbolMinimum out;
    auto read = message::read_tv_symbol(symbol);
    if (!read) {
        out.symbol = ascii_upper(trim_ws(symbol));
        out.status = "invalid";
        return out;
    }
    out.symbol = read->first;
    const auto rules = env.binance_rules ? env.binance_rules(out.symbol) : std::nullopt;
    const auto price = env.binance_price ? env.binance_price(out.symbol) : std::nullopt;
    const bool priced = price && std::isfinite(*price) && *price > 0;
    if (priced) out.price = *price;
    if (!priced || !rules) {
        out.status = "unavailable";
        return out;
    }
    out.status = "ok";
    out.min_qty = rules->min_qty;
    out.min_notional = rules->min_notional;
    out.min_usdt =
        bot::engine::min_order_usdt(*price, rules->step, rules->min_qty, rules->min_notional);
    return out;
}

void register_tv_commands(cmd::Registry& r, CommandEnv env_in) {
    auto env = std::make_shared<CommandEnv>(env_in);
    r.add("tv_status", [env](const cmd::Args&) -> Result<Json> { return Json(status(*env)); });
    r.add("tv_set_prefs", [env](const cmd::Args& args) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto prefs, args.req<Prefs>("prefs"));
        VORLO_ASSIGN_OR_RETURN(auto st, tv_set_prefs(*env, prefs));
        return Json(st);
    });
    r.add("tv_set_notice", [env](const cmd::Args& args) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto notify, args.opt<bool>("notifyOffline"));
        VORLO_ASSIGN_OR_RETURN(auto after, args.opt<uint32_t>("offlineAfterS"));
        VORLO_ASSIGN_OR_RETURN(auto st, tv_set_notice(*env, notify, after));
        return Json(st);
    });
    r.add("tv_create_url", [env](const cmd::Args&) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto created, tv_create_url(*env));
        return Json(created);
    });
    r.add("tv_revoke", [env](const cmd::Args&) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto st, tv_revoke(*env));
        return Json(st);
    });
    r.add("tv_send_test", [env](const cmd::Args&) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto st, tv_send_test(*env));
        return Json(st);
    });
    r.add("tv_results", [env](const cmd::Args&) -> Result<Json> { return Json(tv_results(*env)); });
    r.add("tv_symbol_minimum", [env](const cmd::Args& args) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto symbol, args.req<std::string>("symbol"));
        return Json(tv_symbol_minimum(*env, symbol));
    });
}

}  // namespace vorlo::tvlink::commands
