#include "bot/engine/reconcile_pass.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "bot/engine/live_close.h"
#include "bot/engine/reconcile.h"
#include "exchange/orders.h"

namespace vorlo::bot::engine {

namespace {

// Positions younger than this are still being protected by their entry.
constexpr uint64_t kSettleAgeMs = 59'999;

bool contains(const std::vector<std::string>& list, std::string_view s) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

// An entry of this process may still be placing the position's protection:
// one it opened, or one whose entry is under way. A position from before a
// restart has none and is examined at once, whatever its age.
bool entry_may_protect(const ReconcileEnv& env, const model::OpenPosition& p) {
    return p.opened_at >= env.live.started_ms ||
           env.journal.is_active(
               exchange::entry_client_id(p.signal_id, env.live.exchange.tickets().part()));
}

// Symbols on the venue that are held or being entered: their orders are a
// position's or an entry's, not leftovers. None when the journal cannot be
// read: then any symbol may be.
std::optional<std::vector<std::string>> symbols_in_use(ReconcileEnv& env, std::string_view venue,
                                                       const ExchangePositions& positions) {
    std::vector<std::string> out;
    auto add = [&](const std::string& s) {
        if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
    };
    for (const auto& [symbol, amount] : positions)
        if (amount != 0) add(symbol);  // NaN is not 0
    // The journal before the book: an entry leaves the journal only once it
    // is booked, so it is in one of the two.
    if (env.journal.has_records()) {
        auto records = env.journal.load();
        if (!records.ok()) return std::nullopt;
        for (const InflightEntry& r : *records)
            if (r.venue == venue) add(r.symbol);
    }
    for (const auto& q : env.desk.positions_snapshot())
        if (q.live && q.exchange_id == venue) add(q.symbol);
    return out;
}

// The system's own stops and take-profits resting on symbols it holds
// nothing on would close the next position there: each pass cancels them
// until they are gone. False when some are left.
bool clear_flat_symbols(ReconcileEnv& env, const Credential& cred, std::string_view venue,
                        const ExchangePositions& positions) {
    auto resting = env.live.exchange.own_resting_symbols(cred);
    if (!resting.ok()) return false;
    if (resting->empty()) return true;
    const auto in_use = symbols_in_use(env, venue, positions);
    if (!in_use) return false;
    bool clear = true;
    for (const auto& symbol : *resting) {
        if (contains(*in_use, symbol) || env.desk.mirror_owns_symbol(symbol)) continue;
        if (!env.live.exchange.cancel_own_orders(cred, symbol).ok()) clear = false;
    }
    return clear;
}

ExchangePositions position_list(const exchange::FuturesAccount& account) {
    ExchangePositions out;
    for (const auto& p : account.positions) out.emplace_back(p.symbol, p.positionAmt);
    return out;
}

std::optional<double> amount_on(const ExchangePositions& list, std::string_view symbol) {
    for (const auto& [s, amount] : list)
        if (s == symbol) return amount;
    return std::nullopt;
}

ProtectiveState state_of(LiveEnv& env, const Credential& cred, const model::OpenPosition& p,
                         int64_t id) {
    auto s = env.exchange.algo_status(cred, p.symbol, id);
    if (!s.ok()) return protective_state(exchange::ExResult<std::string>(s.error()));
    return protective_state(exchange::ExResult<std::string>(s->status));
}

// The book's current copy of a snapshot position, when it still holds it.
std::optional<model::OpenPosition> current(const EngineDesk& desk, const model::OpenPosition& p) {
    for (auto& q : desk.positions_snapshot())
        if (q.signal_id == p.signal_id && q.bot_kind == p.bot_kind) return q;
    return std::nullopt;
}

bool book_holds_live(const EngineDesk& desk, std::string_view venue, std::string_view symbol) {
    for (const auto& q : desk.positions_snapshot())
        if (q.live && q.exchange_id == venue && q.symbol == symbol) return true;
    return false;
}

double reference_price(LiveEnv& env, const model::OpenPosition& p) {
    auto price = live_price(env.exchange, p.exchange_id, p.symbol, p.bot_kind);
    return price ? *price : p.entry;
}

void settle_gone(ReconcileEnv& env, const Credential& cred, const model::OpenPosition& p,
                 const exchange::HowClosed& how) {
    auto record = settle_closed(env.live, cred, p, reference_price(env.live, p), how);
    env.book.close_with_record(p, record);
    env.live.look_again->clear(p.signal_id);
}

void rewrite(ReconcileEnv& env, const model::OpenPosition& q) {
    if (env.desk.update_position(q)) env.book.persist_position(q);
}

// The stop is gone and could not be placed again: close at market.
void lost_stop(ReconcileEnv& env, const Credential& cred, model::OpenPosition q,
               std::optional<double> account_amount) {
    env.desk.send_line("vorlo bot: the exchange stop of the real " + q.symbol +
                           " position was missing and could not be placed again; closing it at "
                           "market.",
                       "botError", true);
    const bool is_long = q.direction == signal::Direction::Long;
    // What the account showed, not what the book believes is held.
    double qty = std::max(q.qty - q.partial_qty, 0.0);
    if (account_amount && std::isfinite(*account_amount) &&
        (is_long ? *account_amount > 0 : *account_amount < 0))
        qty = std::fabs(*account_amount);
    if (flatten_confirmed(env.live, cred, q.symbol, qty, is_long)) {
        env.desk.push_skip(q.symbol, "liveStopLostFlattened", std::nullopt);
        settle_gone(env, cred, q, own_share(env.live, cred, q, 0.0));
        return;
    }
    q.stop_algo_id.reset();
    q.unprotected = true;
    rewrite(env, q);
    env.desk.push_skip(q.symbol, "liveUnprotected", std::nullopt);
}

// False when the check could not be finished (a status or the rules could
// not be read, a stop neither placed nor seen gone): it is tried again soon.
bool check_one(ReconcileEnv& env, const Credential& cred, const model::OpenPosition& p,
               std::optional<double> account_amount) {
    LiveEnv& live = env.live;
    const ProtectiveState stop =
        p.stop_algo_id ? state_of(live, cred, p, *p.stop_algo_id) : ProtectiveState::Gone;
    // A target whose placing failed has no id: it is placed again as one gone.
    const ProtectiveState target = p.tp_algo_id             ? state_of(live, cred, p, *p.tp_algo_id)
                                   : sendable_trigger(p.tp) ? ProtectiveState::Gone
                                                            : ProtectiveState::Resting;
    const bool is_long = p.direction == signal::Direction::Long;
    model::OpenPosition q = p;
    bool shrunk = false;
    // Before anything of its own is placed or kept on the symbol, what of it
    // is its own is asked of the fills: whenever one of its orders is no
    // longer resting, the account holds other than its share, or an earlier
    // look could not tell.
    const double share = std::max(p.qty - p.partial_qty, 0.0);
    const double held = account_amount && std::isfinite(*account_amount)
                            ? (is_long ? *account_amount : -*account_amount)
                            : 0;
    const bool as_booked = std::fabs(held - share) <= std::max(share, 1.0) * 1e-9;
    if (live.look_again->has(p.signal_id) || stop != ProtectiveState::Resting ||
        target != ProtectiveState::Resting || !as_booked) {
        const exchange::HowClosed how = own_share(live, cred, p, account_amount.value_or(0));
        if (how.unknown) {
            // Nothing placed, moved or closed on it until the fills tell.
            live.look_again->add(p.signal_id, wall_ms(live.clock) + kLookAgainMs);
            return false;
        }
        if (how.closed) {
            // Its own stop, take-profit or someone else's fills ended it:
            // booked so, its orders go, and the symbol is left alone.
            settle_gone(env, cred, p, how);
            if (how.beyond > 0) report_untracked(env.desk, p.symbol);
            return true;
        }
        if (how.beyond > 0) report_untracked(env.desk, p.symbol);
        if (how.own + share * 1e-9 < share && how.by_others.qty > 0) {
            // Others closed part of it: that part is booked from their fills,
            // the rest stays protected.
            exchange::ClosingFills part = how.by_others;
            part.qty = share - how.own;
            book_closed_by_others(q, part);
            shrunk = true;
        }
        live.look_again->clear(p.signal_id);
    }
    // One that could not be read is read again.
    const bool settled = stop != ProtectiveState::Unclear && target != ProtectiveState::Unclear;
    if (stop != ProtectiveState::Gone && target != ProtectiveState::Gone) {
        if (shrunk) rewrite(env, q);
        return settled;
    }

    auto rules = live.exchange.symbol_rules(cred, p.symbol);
    if (!rules.ok()) return false;

    if (stop == ProtectiveState::Gone) {
        const double price = round_to_tick(p.stop_at_breakeven ? p.entry : p.sl, rules->tick_size);
        std::optional<int64_t> placed;
        // A close-position stop that is not its own rests on the side: it
        // protects the position and stays; each pass reads it again.
        bool foreign = false;
        // A trigger that is not a positive finite price is never sent.
        if (sendable_trigger(price)) {
            // A stop of its own may rest already (placed before its id was
            // saved); one whose answer was lost is found by the next pass.
            const ProtectivePlace r =
                keep_or_place(live, cred, p.symbol, price, is_long, false, rules->tick_size);
            if (r.state == ProtectivePlace::State::Resting)
                placed = r.id;
            else if (r.state == ProtectivePlace::State::Foreign)
                foreign = true;
            // Only a plain refusal of the stop closes the position: one in
            // doubt, held off or lost is placed again by the next pass.
            else if (r.state == ProtectivePlace::State::InDoubt || !refused(r)) {
                live.look_again->add(p.signal_id, wall_ms(live.clock) + kLookAgainMs);
                return false;
            }
        }
        if (placed) {
            q.stop_algo_id = *placed;
            q.unprotected = false;
            live.look_again->clear(p.signal_id);
            env.desk.push_skip(p.symbol, "liveStopReplaced", std::nullopt);
        } else if (foreign) {
            q.stop_algo_id.reset();
            q.unprotected = false;
            note_foreign_stop(env.desk, p.signal_id, p.symbol);
            // The user may take it away: looked at every few seconds.
            live.look_again->add(p.signal_id, wall_ms(live.clock) + kLookAgainMs);
        } else {
            if (p.stop_algo_id && state_of(live, cred, p, *p.stop_algo_id) != ProtectiveState::Gone)
                return false;
            lost_stop(env, cred, q, account_amount);
            return true;
        }
    }

    if (target == ProtectiveState::Gone) {
        const double price = round_to_tick(p.tp, rules->tick_size);
        std::optional<int64_t> placed;
        if (sendable_trigger(price)) {
            const ProtectivePlace r =
                keep_or_place(live, cred, p.symbol, price, is_long, true, rules->tick_size);
            if (r.state == ProtectivePlace::State::Resting) placed = r.id;
        }
        if (placed) {
            q.tp_algo_id = *placed;
            env.desk.push_skip(p.symbol, "liveTakeProfitReplaced", std::nullopt);
        } else if (p.tp_algo_id) {
            // Noted once: the passes that follow try again without a word.
            q.tp_algo_id.reset();
            env.desk.push_skip(p.symbol, "liveTakeProfitFailed", std::nullopt);
        }
    }
    rewrite(env, q);
    return settled;
}

bool untracked_allowed(const EngineDesk& desk, std::string_view venue) {
    auto config = desk.config_for(BotKind::Futures);
    return config && config->exchange_id == venue &&
           live_trading_allowed(*config, BotKind::Futures);
}

// The futures bot's leverage, capped by what the position's notional needs.
uint8_t untracked_leverage(const EngineDesk& desk, double amount, std::optional<double> mark) {
    auto config = desk.config_for(BotKind::Futures);
    if (!config) return 1;
    const double notional = mark ? std::fabs(amount) * *mark : 0;
    return live_effective_leverage(config->leverage, notional, config->capital);
}

void handle_untracked(ReconcileEnv& env, const Credential& cred, std::string_view venue,
                      const std::string& symbol, double amount) {
    LiveEnv& live = env.live;
    std::vector<std::string> journal_ids;
    bool sending = false;
    bool journaled = false;
    for (const InflightEntry& r : env.journal.records_on(venue)) {
        journal_ids.push_back(exchange::venue_order_client_id(venue, r.client_id));
        if (r.symbol != symbol) continue;
        if (env.journal.is_active(r.client_id))
            sending = true;
        else
            journaled = true;
    }
    // An entry of this process is on its way to the book: not ours to judge.
    if (sending) return;

    std::optional<EntryAttribution> attribution;
    auto recent = live.exchange.recent_orders(cred, symbol);
    if (recent.ok()) {
        // Own entries are those of the journal and those this install sent.
        std::vector<std::string> own_ids = journal_ids;
        for (const auto& o : *recent)
            if (live.exchange.tickets().sent_entry(o.clientOrderId))
                own_ids.push_back(o.clientOrderId);
        attribution = attribute_position(*recent, own_ids, amount);
    }
    // An entry in flight on the symbol is the resolver's to settle, whether
    // or not the venue's recent orders name it.
    if (journaled || (attribution && contains(journal_ids, attribution->client_order_id))) {
        resolve_records(env);
        if (!book_holds_live(env.desk, venue, symbol)) report_untracked(env.desk, symbol);
        return;
    }
    if (!attribution) {
        report_untracked(env.desk, symbol);
        return;
    }
    const uint64_t reset_at = env.desk.vault_reset_at();
    if (reset_at != 0 && attribution->update_time <= reset_at) {
        env.desk.skip_once(BotKind::Futures, "exchange:" + symbol, symbol, "liveKeyResetUntracked",
                           std::nullopt);
        return;
    }
    // The snapshot is from the start of the tick: an entry booked since then
    // is not lost.
    if (book_holds_live(env.desk, venue, symbol)) return;

    const auto mark = live_price(live.exchange, venue, symbol, BotKind::Futures);
    const auto action =
        untracked_action(attribution, std::nullopt, untracked_allowed(env.desk, venue), mark,
                         untracked_leverage(env.desk, amount, mark), amount);
    if (action != UntrackedAction::Flatten) {
        report_untracked(env.desk, symbol);
        return;
    }
    if (flatten_confirmed(live, cred, symbol, std::fabs(amount), amount > 0)) {
        env.desk.push_skip(symbol, "liveOwnEntryFlattened", std::nullopt);
    } else {
        env.desk.push_skip(symbol, "liveUnprotected", std::nullopt);
    }
}

}  // namespace

std::string own_entry_id(std::string_view venue, std::string_view signal_id,
                         exchange::IdPart part) {
    return exchange::venue_order_client_id(venue, exchange::entry_client_id(signal_id, part));
}

void report_untracked(LiveDesk& desk, std::string_view symbol) {
    desk.skip_once(BotKind::Futures, "exchange:" + std::string(symbol), symbol,
                   "untrackedExchangePosition", std::nullopt);
}

std::vector<std::string> reconcile_venues(const std::optional<std::string>& futures_venue,
                                          const std::vector<model::OpenPosition>& live) {
    std::vector<std::string> out;
    for (const auto& p : live)
        if (p.live && !contains(out, p.exchange_id)) out.push_back(p.exchange_id);
    if (futures_venue && !contains(out, *futures_venue)) out.push_back(*futures_venue);
    return out;
}

std::optional<std::string> live_venue_of(const EngineDesk& desk, BotKind kind) {
    auto config = desk.config_for(kind);
    if (!config || !live_trading_allowed(*config, kind)) return std::nullopt;
    return config->exchange_id;
}

VenuePass reconcile_venue(ReconcileEnv& env, std::string_view venue,
                          const std::vector<model::OpenPosition>& live, bool note_unread) {
    VenuePass out;
    LiveEnv& lenv = env.live;
    std::vector<const model::OpenPosition*> on_venue;
    for (const auto& p : live)
        if (p.live && p.exchange_id == venue) on_venue.push_back(&p);

    auto cred = env.desk.credential(venue);
    if (!cred) {
        for (const auto* p : on_venue)
            env.desk.skip_once(p->bot_kind, p->signal_id, p->symbol, "liveVaultLocked",
                               std::nullopt);
        out.reached = false;
        return out;
    }
    auto account = lenv.exchange.futures_account(*cred);
    if (!account.ok()) {
        if (note_unread) env.desk.push_skip("", "liveReconcileFailed", std::nullopt);
        out.incomplete = true;
        return out;
    }
    const ExchangePositions positions = position_list(*account);
    ReconcilePlan plan = plan_reconcile_on(venue, live, positions);

    const uint64_t reset_at = env.desk.vault_reset_at();
    std::vector<std::string> held;
    for (const auto* p : on_venue)
        if (reset_at != 0 && p->opened_at <= reset_at && contains(plan.closed, p->signal_id))
            held.push_back(p->signal_id);
    for (const auto* p : on_venue)
        if (contains(held, p->signal_id))
            env.desk.skip_once(p->bot_kind, p->signal_id, p->symbol, "liveKeyReplacedFlat",
                               std::nullopt);
    std::erase_if(plan.closed, [&](const std::string& id) { return contains(held, id); });

    // An answer without the position is not proof it closed, nor are two in
    // a row: it is settled only once the account shows how it closed (its
    // own stop or take-profit carried out, or fills that closed it).
    std::vector<std::string> closed;
    std::map<std::string, exchange::HowClosed> how_of;
    for (const auto* p : on_venue) {
        if (!contains(plan.closed, p->signal_id)) continue;
        exchange::HowClosed how = own_share(lenv, *cred, *p, 0.0);
        if (!how.closed || how.unknown) continue;
        closed.push_back(p->signal_id);
        how_of.emplace(p->signal_id, std::move(how));
    }
    // Gone on the read but not proved: left alone until a later pass.
    const std::vector<std::string>& doubtful = plan.closed;
    if (closed.size() < doubtful.size()) out.incomplete = true;

    for (const auto* snap : on_venue) {
        if (!contains(closed, snap->signal_id)) continue;
        if (!env.desk.claim(snap->signal_id, snap->bot_kind)) {
            out.incomplete = true;
            continue;
        }
        if (auto p = current(env.desk, *snap)) settle_gone(env, *cred, *p, how_of[snap->signal_id]);
        env.desk.release(snap->signal_id, snap->bot_kind);
    }

    const uint64_t now = wall_ms(lenv.clock);
    for (const auto* snap : on_venue) {
        if (contains(doubtful, snap->signal_id) || contains(held, snap->signal_id)) continue;
        if (reset_at != 0 && snap->opened_at <= reset_at) continue;
        const bool look = lenv.look_again->has(snap->signal_id);
        if (contains(plan.mismatched, snap->symbol)) {
            // The account holds the other side: someone else's, unless the
            // position's own share still stands. Ended, it is settled.
            if (!env.desk.claim(snap->signal_id, snap->bot_kind)) continue;
            if (auto p = current(env.desk, *snap)) {
                const exchange::HowClosed how =
                    own_share(lenv, *cred, *p, amount_on(positions, p->symbol));
                if (how.closed && !how.unknown) {
                    settle_gone(env, *cred, *p, how);
                    std::erase(plan.mismatched, snap->symbol);
                    report_untracked(env.desk, p->symbol);
                }
            }
            env.desk.release(snap->signal_id, snap->bot_kind);
            continue;
        }
        // An unprotected one is closed by the close phase, unless its stop
        // is only unread: then it is looked at here.
        if (snap->unprotected && !look) continue;
        const uint64_t age = now > snap->opened_at ? now - snap->opened_at : 0;
        if (age <= kSettleAgeMs && entry_may_protect(env, *snap) && !look) {
            // Checked as soon as it is old enough, not a whole gate later.
            const uint64_t due = snap->opened_at + kSettleAgeMs + 1;
            if (!out.due_ms || due < *out.due_ms) out.due_ms = due;
            continue;
        }
        if (!env.desk.claim(snap->signal_id, snap->bot_kind)) {
            out.incomplete = true;
            continue;
        }
        if (auto p = current(env.desk, *snap); p && p->live && (!p->unprotected || look))
            if (!check_one(env, *cred, *p, amount_on(positions, p->symbol))) out.incomplete = true;
        env.desk.release(snap->signal_id, snap->bot_kind);
    }
    if (auto due = lenv.look_again->due(); due && (!out.due_ms || *due < *out.due_ms))
        out.due_ms = *due;

    // With the journal unread every remembered symbol counts as in use.
    std::vector<std::string> in_use;
    if (auto known = symbols_in_use(env, venue, positions))
        in_use = std::move(*known);
    else
        for (const Leftover& l : lenv.leftovers.on(venue)) in_use.push_back(l.symbol);
    retry_leftovers(lenv, *cred, in_use);
    if (!clear_flat_symbols(env, *cred, venue, positions)) out.incomplete = true;

    for (const auto& symbol : plan.mismatched)
        env.desk.skip_once(BotKind::Futures, "exchange:" + symbol, symbol, "liveDirectionMismatch",
                           std::nullopt);

    for (const auto& symbol : plan.untracked) {
        if (env.desk.mirror_owns_symbol(symbol)) continue;
        handle_untracked(env, *cred, venue, symbol, amount_on(positions, symbol).value_or(0));
    }
    return out;
}

}  // namespace vorlo::bot::engine
