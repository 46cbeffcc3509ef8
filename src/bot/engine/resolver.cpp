#include "bot/engine/resolver.h"

#include <algorithm>
#include <cmath>

#include "bot/engine/live_close.h"

namespace vorlo::bot::engine {

namespace {

constexpr uint64_t kUnknownOrderDropMs = 120'000;

void tell(ResolverEnv& env, std::string_view symbol, std::string_view code) {
    env.desk.push_skip(symbol, code, std::nullopt);
    const std::string s(symbol);
    const std::string line =
        code == "liveInflightAdopted"
            ? "vorlo bot: an entry on " + s +
                  " sent before the app closed did fill; it now has its exchange stop."
            : "vorlo bot: an entry on " + s +
                  " sent before the app closed did fill and could not be protected; it was "
                  "closed at market.";
    env.desk.send_line(line, "botError", true);
}

bool drop(ResolverEnv& env, const InflightEntry& r) {
    return env.journal.remove(r.client_id).ok();
}

model::OpenPosition adopted(const InflightEntry& r, const OrderFill& fill) {
    model::OpenPosition p = r.planned;
    p.live = true;
    p.entry = fill.avgPrice;
    p.qty = fill.executedQty;
    p.notional_usdt = fill.avgPrice * fill.executedQty;
    p.entry_order_id = fill.orderId > 0 ? std::optional<int64_t>(fill.orderId) : std::nullopt;
    p.stop_algo_id.reset();
    p.tp_algo_id.reset();
    p.unprotected = true;
    p.tp = r.tp;
    p.sl = r.sl;
    return p;
}

void adopt(ResolverEnv& env, const InflightEntry& r, const Credential& cred,
           const OrderFill& fill) {
    LiveEnv& live = env.live;
    auto rules = live.exchange.symbol_rules(cred, r.symbol);
    if (!rules.ok()) return;  // kept: tried again next pass
    auto sig = adoption_signal(r, fill, wall_ms(live.clock));
    if (!sig.ok()) {
        if (flatten_confirmed(live, cred, r.symbol, fill.executedQty, r.is_long)) {
            tell(env, r.symbol, "liveInflightFlattened");
            drop(env, r);
            return;
        }
        if (!env.book.open_position(adopted(r, fill))) return;  // kept until stored
        env.desk.push_skip(r.symbol, "liveUnprotected", std::nullopt);
        env.desk.ensure_loop();
        drop(env, r);
        return;
    }
    // A stop of its own still resting at the level is kept rather than
    // doubled; its other own orders go once the protection rests, and no
    // order another placed on the symbol is touched.
    auto protection = protect_fill(live, model::TakeProfitTarget{}, cred, *sig, fill, fill.avgPrice,
                                   rules->tick_size, ProtectStart::KeepResting, r.at_ms);
    if (!protection.ok()) {
        tell(env, r.symbol, "liveInflightFlattened");
        drop(env, r);
        return;
    }
    // Closed elsewhere while its protection went out (which is gone again):
    // as one found closed before.
    if (protection->closed_meanwhile) {
        if (drop(env, r)) env.desk.push_skip(r.symbol, "liveInflightClosedMeanwhile", std::nullopt);
        return;
    }
    model::OpenPosition p = adopted(r, fill);
    apply_protection(p, *protection);
    if (!env.book.open_position(p)) return;  // kept until stored
    env.desk.pilot_used(p.bot_kind);
    env.desk.save_pilot_left(p.bot_kind);
    env.desk.ensure_loop();
    tell(env, r.symbol, "liveInflightAdopted");
    drop(env, r);
}

void resolve_one(ResolverEnv& env, const InflightEntry& r) {
    LiveEnv& live = env.live;
    if (env.desk.has_position(r.planned.signal_id, r.planned.bot_kind)) {
        // Booked while the store refused it: the record goes once the
        // position is stored.
        for (const auto& held : env.desk.positions_snapshot())
            if (held.signal_id == r.planned.signal_id && held.bot_kind == r.planned.bot_kind &&
                !env.book.persist_position(held))
                return;
        drop(env, r);
        return;
    }
    const uint64_t reset_at = env.desk.vault_reset_at();
    if (reset_at != 0 && reset_at >= r.at_ms) {
        if (drop(env, r)) env.desk.push_skip(r.symbol, "liveKeyResetUntracked", std::nullopt);
        return;
    }
    auto cred = env.desk.credential(r.venue);
    if (!cred) return;
    auto lookup = live.exchange.order_by_client_id(*cred, r.symbol, r.client_id);
    auto account = live.exchange.futures_account(*cred);
    if (!account.ok()) return;
    std::optional<double> amount;
    for (const auto& p : account->positions)
        if (p.symbol == r.symbol) {
            amount = p.positionAmt;
            break;
        }
    const LookupVerdict v = unknown_entry_lookup(lookup);
    if (v.kind == LookupKind::NotFilled) {
        drop(env, r);
        return;
    }
    if (v.kind == LookupKind::Unknown) {
        const uint64_t now = wall_ms(live.clock);
        const uint64_t age = now > r.at_ms ? now - r.at_ms : 0;
        if (!lookup.ok() && exchange::is_rejected(lookup.error(), -2013) &&
            age >= kUnknownOrderDropMs)
            drop(env, r);
        return;
    }
    if (!amount || *amount == 0) {
        // A stop it placed before the kill may rest on the flat symbol and
        // would close the next position there: the record stays until the
        // account shows how the fill closed (reads that list it no more
        // prove nothing) and its own orders are gone.
        model::OpenPosition filled = adopted(r, v.fill);
        filled.opened_at = r.at_ms;
        if (!closed_on_account(live, *cred, filled)) return;
        if (!live.exchange.cancel_own_orders(*cred, r.symbol).ok()) return;
        if (drop(env, r)) env.desk.push_skip(r.symbol, "liveInflightClosedMeanwhile", std::nullopt);
        return;
    }
    if (r.is_long ? *amount <= 0 : *amount > 0) {
        if (drop(env, r)) env.desk.push_skip(r.symbol, "liveDirectionMismatch", std::nullopt);
        return;
    }
    adopt(env, r, *cred, v.fill);
}

}  // namespace

Result<signal::Signal> adoption_signal(const InflightEntry& r, const OrderFill& fill,
                                       uint64_t now_ms) {
    const model::OpenPosition& planned = r.planned;
    TradeRequest req;
    req.kind = planned.bot_kind;
    req.symbol = planned.symbol;
    req.direction = planned.direction;
    req.notional_usdt = planned.notional_usdt;
    req.take_profit = planned.tp;
    req.stop_loss = planned.sl;
    req.mode = model::TradeMode::Live;
    signal::Signal s =
        synthetic_signal(req, planned.symbol, now_ms, planned.signal_id, fill.avgPrice);
    if (r.levels) {
        const double fee = planned.bot_kind == BotKind::Spot ? 0.002 : 0.001;
        auto lv = levels_after_fill(planned.direction, *r.levels,
                                    std::max<uint8_t>(planned.leverage, 1), fill.avgPrice, fee);
        if (!lv.ok()) return Err{lv.error()};
        s.take_profits = {lv->first};
        s.stop_loss = lv->second;
    }
    return s;
}

void resolve_records(ResolverEnv& env) {
    if (!env.journal.data_dir().path().ok()) return;
    if (!env.journal.has_records()) return;
    std::lock_guard lk(env.journal.resolve_lock());
    auto records = env.journal.load();
    if (!records.ok()) {
        env.desk.skip_once(BotKind::Futures, "inflight", "\u2014", "liveInflightUnreadable",
                           records.error());
        return;
    }
    for (const auto& r : *records) {
        if (env.journal.is_active(r.client_id)) continue;
        resolve_one(env, r);
    }
}

}  // namespace vorlo::bot::engine
