#include "bot/engine/user_entry.h"

#include <algorithm>
#include <mutex>

#include "bot/engine/live_close.h"
#include "bot/engine/precheck_rules.h"
#include "bot/engine/tv_trade.h"
#include "exchange/orders.h"

namespace vorlo::bot::engine {

namespace {

using Kind = PendingOutcome::Kind;

PendingOutcome adopted(const model::OpenPosition& p) {
    const int64_t id = p.entry_order_id.value_or(0);
    return {Kind::Adopted, id > 0 ? static_cast<uint64_t>(id) : 0, p.entry, p.qty};
}

// Whether the journal still holds the entry's record; an unreadable journal
// counts as holding it, since no resolver pass can settle it then either.
bool journaled(InflightJournal& journal, const std::string& client_id) {
    auto records = journal.load();
    if (!records.ok()) return true;
    return std::any_of(records->begin(), records->end(),
                       [&](const InflightEntry& r) { return r.client_id == client_id; });
}

// A fill whose position was closed elsewhere while its protection went out:
// booked as the trade it was, from the account's fills, never as held.
void book_closed_meanwhile(LiveEnv& live, PositionBook& book, const model::OpenPosition& p) {
    const double reference = close_price(live.exchange, p).value_or(p.entry);
    auto cred = live.desk.credential(p.exchange_id);
    book.close_with_record(p, cred ? settle_closed(live, *cred, p, reference)
                                   : live_trade_record(p, fallback_summary(p, reference, false),
                                                       "exchangeClosed", wall_ms(live.clock)));
}

// The id the signal's entry went out under: its journal record's (an
// earlier version's form, or a part since lost), else as this install
// writes it now.
std::string sent_entry_id(PendingEnv& env, std::string_view signal_id) {
    if (auto records = env.journal.load(); records.ok())
        for (const InflightEntry& r : *records)
            if (r.planned.signal_id == signal_id) return r.client_id;
    return exchange::entry_client_id(signal_id, env.live.exchange.tickets().part());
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
    // Without its record the in-flight resolver has settled the fill already
    // (adopted, flattened, or left alone on purpose): it is reported, never
    // protected or booked a second time.
    if (!journaled(env.journal, client_id)) {
        const uint64_t id = fill.orderId > 0 ? static_cast<uint64_t>(fill.orderId) : 0;
        return {Kind::Adopted, id, fill.avgPrice, fill.executedQty};
    }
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

    // A late fill: a stop it was given before may rest already.
    const uint64_t now = wall_ms(live.clock);
    auto protection =
        protect_fill(live, model::TakeProfitTarget{}, *cred, sig, fill, fill.avgPrice,
                     rules->tick_size, ProtectStart::KeepResting, now - std::min(now, age_ms));
    if (!protection.ok()) return {Kind::Gone};  // flattened there

    model::OpenPosition p = planned;
    p.live = true;
    p.entry = fill.avgPrice;
    p.qty = fill.executedQty;
    p.notional_usdt = fill.avgPrice * fill.executedQty;
    p.entry_order_id = fill.orderId > 0 ? std::optional<int64_t>(fill.orderId) : std::nullopt;
    apply_protection(p, *protection);
    const bool closed = protection->closed_meanwhile;
    if (closed) {
        book_closed_meanwhile(live, env.book, p);
    } else if (!env.book.open_position(p)) {
        // Not stored: the note is pushed by the book and the record stays,
        // so the fill is not lost.
        return {};
    }
    env.desk.pilot_used(kind);
    env.desk.save_pilot_left(kind);
    env.desk.push_skip(p.symbol,
                       kind == BotKind::Pine ? "pineLateFillAdopted" : "tvLateFillAdopted",
                       std::nullopt);
    env.desk.ensure_loop();
    if (!closed) close_if_stopped(env.desk, env.closer, env.live.clock, p);
    return adopted(p);
}

}  // namespace

void close_if_stopped(EngineDesk& desk, Closer& closer, const Clock& clock,
                      const model::OpenPosition& p, bool needs_running) {
    const uint64_t today = wall_ms(clock) / 86'400'000 * 86'400'000;
    const auto config = desk.config_for(p.bot_kind);
    if (desk.tripped_day() == today || !config || !config->live ||
        (needs_running && !desk.running_config(p.bot_kind)))
        closer.close_now(p.signal_id, p.bot_kind, "stopped");
}

Result<model::OpenPosition, LiveOpenError> open_live_entry(TradeEnv& env, const BotConfig& config,
                                                           const TradeRequest& request,
                                                           model::OpenPosition p,
                                                           const LiveBooking& booking) {
    using R = Result<model::OpenPosition, LiveOpenError>;
    auto& desk = env.plan.desk;
    const uint8_t lev = effective_leverage(config, env.plan.risk.limits());
    const BotConfig trade = trade_config(config, request.notional_usdt, lev);
    const uint64_t now = wall_ms(env.plan.clock);
    const Signal sig = synthetic_signal(request, p.symbol, now, p.signal_id, p.entry);

    const std::string client_id =
        exchange::entry_client_id(p.signal_id, env.live.exchange.tickets().part());
    // Refused at once while the app quits, before any read.
    if (env.journal.closing()) return R::err(LiveOpenError{"liveAppClosing"});
    // Until this entry is booked or journaled, another one on the symbol
    // would pass the held-symbol check too and send a second order.
    auto symbol_lock = env.journal.lock_symbol(trade.exchange_id, p.symbol);
    const auto note = [&desk](std::string_view symbol, std::string_view code, std::string detail) {
        desk.push_skip(symbol, code, std::move(detail));
    };
    // Journaled once its reads are judged and it is admitted, before
    // anything is set up or sent.
    std::optional<InflightGuard> guard;
    LiveEntry entry{
        trade,
        sig,
        p.entry,
        p.notional_usdt,
        lev,
        booking.levels,
        trade.take_profit,
        [&]() -> std::optional<LiveOpenError> {
            if (booking.admitted)
                if (auto code = booking.admitted()) return LiveOpenError{*code};
            auto begun = env.journal.begin(InflightEntry::make(p, client_id, booking.levels, now));
            if (!begun.ok()) return LiveOpenError{begun.error()};
            guard.emplace(std::move(*begun));
            return std::nullopt;
        }};
    auto opened = open_live_with(env.live, entry);
    if (!opened.ok()) {
        // An order that may exist keeps its record for the resolver.
        if (guard && !opened.error().unknown_outcome) std::move(*guard).finish(note);
        return R::err(opened.error());
    }
    p.live = true;
    p.entry = opened->fill.avgPrice;
    p.qty = opened->fill.executedQty;
    p.entry_order_id = opened->fill.orderId;
    if (booking.levels) p.notional_usdt = p.entry * p.qty;
    // The ids and the levels as the venue holds them.
    apply_protection(p, opened->protection);
    p.sl = opened->stop_price;
    const bool closed = opened->protection.closed_meanwhile;
    bool stored = true;
    if (closed) {
        book_closed_meanwhile(env.live, env.book, p);
    } else if (!env.book.open_position(p)) {
        // It opened and is protected: it is among the open positions now,
        // and its record waits in the journal, which the resolver writes to
        // the store once it takes writes (the book noted the failure).
        stored = false;
        desk.add_position(p);
        desk.mark_watched(p.signal_id, p.bot_kind, now);
    }
    desk.pilot_used(request.kind);
    desk.save_pilot_left(request.kind);
    if (stored && guard) std::move(*guard).finish(note);
    symbol_lock.unlock();
    desk.push_skip(p.symbol, booking.opened_code, std::string("live"));
    desk.ensure_loop();
    if (!closed) close_if_stopped(desk, env.closer, env.plan.clock, p, booking.needs_running);
    return p;
}

AlertOutcome open_alert_entry(TradeEnv& env, BotKind kind, const TradeRequest& request,
                              const LevelPair& levels, std::string_view event_id,
                              const Admission& admitted) {
    const bool pine = kind == BotKind::Pine;
    const auto refused = [](std::string code) { return AlertRefused{.code = std::move(code)}; };
    if ((kind != BotKind::TradingView && !pine) || request.kind != kind)
        return refused("tradeBotKind");
    auto& desk = env.plan.desk;
    const auto config = desk.config_for(kind);
    if (!config) return refused(pine ? "pineBotRequired" : "tvBotRequired");
    if (!desk.running_config(kind)) return refused(pine ? "pineBotStopped" : "tvBotStopped");
    const std::string signal_id = entry_signal_id(kind, event_id);
    const EntryLimits limits = env.plan.risk.limits();
    const bool live = config->mode == model::TradeMode::Live;
    if (live) {
        const LiveTerms current = signal_terms(*config, limits.max_leverage);
        if (auto code = live_entry_refusal(*config, live_trading_allowed(*config, kind),
                                           desk.armed_terms(kind), current))
            return refused(*code);
        if (!pine &&
            (!config->tv || !config->tv->passphrase_hash || config->tv->passphrase_hash->empty()))
            return refused("tvLiveNeedsPassphrase");
    } else if (config->live) {
        return refused("manualTakePaperOnly");
    }

    TradeRequest req = request;
    req.mode = config->mode;
    auto planned = plan_in(env.plan, req, signal_id);
    if (!planned.ok()) return refused(planned.error());
    model::OpenPosition p = std::move(planned->position);
    const double planned_qty = p.qty;
    const std::string_view opened_code = pine ? "pineOpened" : "tvAlertOpened";

    if (!live) {
        if (admitted)
            if (auto code = admitted()) return refused(*code);
        if (!env.book.open_position_if_free(p))
            return refused(pine ? "pineAlreadyOpen" : "tvAlreadyOpen");
        desk.push_skip(p.symbol, opened_code, std::nullopt);
        desk.ensure_loop();
        return AlertOpened{.position = std::move(p), .planned_qty = planned_qty};
    }
    auto opened = open_live_entry(env, *config, req, p,
                                  LiveBooking{.levels = levels,
                                              .opened_code = opened_code,
                                              .needs_running = true,
                                              .admitted = admitted});
    if (!opened.ok())
        return AlertRefused{.code = opened.error().code,
                            .unconfirmed = opened.error().unknown_outcome,
                            .planned = std::move(p)};
    return AlertOpened{.position = std::move(*opened), .planned_qty = planned_qty};
}

PendingOutcome resolve_pending(PendingEnv& env, const model::OpenPosition& planned, uint64_t age_ms,
                               BotKind kind) {
    const std::string client_id = sent_entry_id(env, planned.signal_id);
    std::lock_guard lk(env.journal.resolve_lock());
    const PendingOutcome out = settle(env, planned, age_ms, kind, client_id);
    // Removed before the lock goes, so a resolver pass waiting on it finds
    // the entry settled rather than settling it again.
    if (out.outcome != Kind::Unresolved) (void)env.journal.remove(client_id);
    return out;
}

}  // namespace vorlo::bot::engine
