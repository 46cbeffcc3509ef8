#include "bot/engine/user_entry.h"

#include <algorithm>
#include <mutex>

#include "exchange/providers/binance_requests.h"

namespace vorlo::bot::engine {

namespace {

using Kind = PendingOutcome::Kind;

PendingOutcome adopted(const model::OpenPosition& p) {
    const int64_t id = p.entry_order_id.value_or(0);
    return {Kind::Adopted, id > 0 ? static_cast<uint64_t>(id) : 0, p.entry, p.qty};
}

PendingOutcome settle(PendingEnv& env, const model::OpenPosition& planned, uint64_t age_ms,
                      BotKind kind, const std::string& client_id) {
    LiveEnv& live = env.live;
    if (env.desk.has_position(planned.signal_id, kind)) return adopted(planned);
    auto cred = env.desk.credential(planned.exchange_id);
    if (!cred) return {};
    auto lookup = live.exchange.order_by_client_id(*cred, planned.symbol, client_id);
    const LookupVerdict v = unknown_entry_lookup(lookup);
    if (v.kind == LookupKind::NotFilled) return {Kind::Gone};
    if (v.kind == LookupKind::Unknown) {
        if (!lookup.ok() && exchange::is_rejected(lookup.error(), -2013) &&
            age_ms > kPendingUnknownGiveUpMs)
            return {Kind::Gone};
        return {};
    }
    const OrderFill& fill = v.fill;
    auto rules = live.exchange.symbol_rules(*cred, planned.symbol);
    if (!rules.ok()) return {};

    TradeRequest req;
    req.kind = kind;
    req.symbol = planned.symbol;
    req.direction = planned.direction;
    req.notional_usdt = planned.notional_usdt;
    req.take_profit = planned.tp;
    req.stop_loss = planned.sl;
    req.mode = model::TradeMode::Live;
    signal::Signal sig = synthetic_signal(req, planned.symbol, wall_ms(live.clock),
                                          planned.signal_id, fill.avgPrice);
    const bool is_long = planned.direction == Direction::Long;
    const double fee = kind == BotKind::Spot ? 0.002 : 0.001;
    const LevelPair levels{Level::price(planned.tp), Level::price(planned.sl)};
    auto lv = levels_after_fill(planned.direction, levels, std::max<uint8_t>(planned.leverage, 1),
                                fill.avgPrice, fee);
    if (!lv.ok()) {
        if (flatten_confirmed(live, *cred, planned.symbol, fill.executedQty, is_long))
            return {Kind::Gone};
        env.desk.push_skip(planned.symbol, "liveUnprotected", std::nullopt);
        return {};
    }
    sig.take_profits = {lv->first};
    sig.stop_loss = lv->second;

    auto protection = protect_fill(live, model::TakeProfitTarget{}, *cred, sig, fill, fill.avgPrice,
                                   rules->tick_size);
    if (!protection.ok()) return {Kind::Gone};  // flattened there

    model::OpenPosition p = planned;
    p.live = true;
    p.entry = fill.avgPrice;
    p.qty = fill.executedQty;
    p.notional_usdt = fill.avgPrice * fill.executedQty;
    p.entry_order_id = fill.orderId > 0 ? std::optional<int64_t>(fill.orderId) : std::nullopt;
    p.stop_algo_id = protection->stop_id;
    p.tp_algo_id = protection->target_id;
    p.unprotected = !protection->stop_id;
    p.tp = protection->take_profit.price;
    p.sl = sig.stop_loss;
    // Not stored: the note is pushed by the book and the record stays, so
    // the fill is not lost.
    if (!env.book.open_position(p)) return {};
    env.desk.pilot_used(kind);
    env.desk.save_pilot_left(kind);
    env.desk.push_skip(p.symbol,
                       kind == BotKind::Pine ? "pineLateFillAdopted" : "tvLateFillAdopted",
                       std::nullopt);
    env.desk.ensure_loop();
    close_if_stopped(env.desk, env.closer, env.live.clock, p);
    return adopted(p);
}

}  // namespace

void close_if_stopped(EngineDesk& desk, Closer& closer, const Clock& clock,
                      const model::OpenPosition& p) {
    const uint64_t today = wall_ms(clock) / 86'400'000 * 86'400'000;
    const auto config = desk.config_for(p.bot_kind);
    if (desk.tripped_day() == today || !config || !config->live)
        closer.close_now(p.signal_id, p.bot_kind, "stopped");
}

PendingOutcome resolve_pending(PendingEnv& env, const model::OpenPosition& planned, uint64_t age_ms,
                               BotKind kind) {
    const std::string client_id = binance::entry_client_id(planned.signal_id);
    std::lock_guard lk(env.journal.resolve_lock());
    const PendingOutcome out = settle(env, planned, age_ms, kind, client_id);
    // Removed before the lock goes, so a resolver pass waiting on it finds
    // the entry settled rather than settling it again.
    if (out.outcome != Kind::Unresolved) (void)env.journal.remove(client_id);
    return out;
}

}  // namespace vorlo::bot::engine
