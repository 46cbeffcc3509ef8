#include "bot/engine/breakeven_move.h"

#include <algorithm>

#include "bot/engine/live_rules.h"
#include "exchange/orders.h"
#include "exchange/venue/unified_venues.h"

namespace vorlo::bot::engine {

namespace {

// A reduce-only stop for a quantity beside the resting one; one whose
// answer was lost is looked up by its ticket, never sent twice.
ProtectivePlace place_quantity_stop(LiveEnv& env, const Credential& cred, const std::string& symbol,
                                    bool is_long, double qty, double trigger) {
    const int64_t ticket = env.exchange.new_ticket(false);
    ProtectivePlace out = placement_outcome(
        env, cred, symbol, ticket,
        env.exchange.place_quantity_stop(cred, symbol, is_long, qty, trigger, ticket));
    // Found again, it is the system's own like one answered.
    if (out.state == ProtectivePlace::State::Resting && out.id >= 1)
        env.exchange.own_order_book().record(exchange::OwnKind::Algo, symbol, out.id,
                                             env.exchange.now_ms());
    return out;
}

// The stop moved in place by the venue itself; Binance and venues without
// a unified client cannot.
std::optional<int64_t> move_in_place(LiveEnv& env, const Credential& cred,
                                     const std::string& symbol, int64_t id, double trigger) {
    if (!exchange::is_unified_venue(cred.exchange_id)) return std::nullopt;
    exchange::UnifiedVenues* venues = env.exchange.venues();
    if (!venues) return std::nullopt;
    auto moved = venues->move_stop(cred, symbol, id, trigger, env.clock);
    if (!moved.ok()) return std::nullopt;
    return *moved;
}

// The old stop is gone once its cancel went through, or, when the answer to
// the cancel was lost, once a read says it rests no more.
bool cancel_confirmed(LiveEnv& env, const Credential& cred, const std::string& symbol, int64_t id) {
    auto r = env.exchange.cancel_algo(cred, symbol, id);
    if (r.ok()) return true;
    if (r.error().kind != exchange::BinanceKeyCheckError::Kind::Unknown) return false;
    auto st = env.exchange.algo_status(cred, symbol, id);
    return st.ok() && st->status != "NEW";
}

}  // namespace

bool sync_breakeven(LiveEnv& env, model::OpenPosition& p) {
    const StopMoveMode mode = breakeven_move(p.exchange_id, exchange::sandbox_from_env());
    auto note = [&](std::string_view code) {
        env.desk.skip_once(p.bot_kind, p.signal_id, p.symbol, code, std::nullopt);
    };
    if (mode == StopMoveMode::PlaceThenCancel) {
        if (breakeven_due(p)) note("liveBreakevenAppOnly");
        return false;
    }
    const auto steps = plan_breakeven_move(p, mode == StopMoveMode::InPlace);
    if (steps.empty()) return false;
    auto cred = env.desk.credential(p.exchange_id);
    if (!cred) {
        note("liveVaultLocked");
        return false;
    }
    const bool is_long = p.direction == signal::Direction::Long;
    bool changed = false;
    for (const StopAction& step : steps) {
        if (step.kind == StopAction::Kind::CancelStop) {
            if (!cancel_confirmed(env, *cred, p.symbol, step.order_id))
                note("liveStaleStopCancelFailed");
            continue;
        }
        std::optional<int64_t> placed;
        auto rules = env.exchange.symbol_rules(*cred, p.symbol);
        if (rules.ok()) {
            const double trigger = round_to_tick(step.price, rules->tick_size);
            // A stop of its own already at the new level (placed before its
            // id was saved) is the move; none is placed beside it.
            if (step.kind != StopAction::Kind::MoveStop && sendable_trigger(trigger))
                placed =
                    own_resting_at(env, *cred, p.symbol, is_long, false, trigger, rules->tick_size);
            // Never a trigger that is not a positive finite price.
            if (!placed && sendable_trigger(trigger)) {
                ProtectivePlace r;
                switch (step.kind) {
                    case StopAction::Kind::PlaceQuantityStop: {
                        const double remaining = std::max(p.qty - p.partial_qty, 0.0);
                        const double step_size = rules->step_size;
                        const double qty = step_size > 0 ? floor_to_steps(remaining, step_size) : 0;
                        if (step_size > 0 && qty > 0 && qty >= rules->min_qty)
                            r = place_quantity_stop(env, *cred, p.symbol, is_long, qty, trigger);
                        break;
                    }
                    case StopAction::Kind::MoveStop:
                        placed = move_in_place(env, *cred, p.symbol, step.order_id, trigger);
                        break;
                    case StopAction::Kind::PlaceStop:
                        r = place_protective_once(env, *cred, p.symbol, trigger, is_long, false);
                        break;
                    case StopAction::Kind::CancelStop:
                        break;
                }
                if (r.state == ProtectivePlace::State::Resting) placed = r.id;
                // Refused as a close-position stop rests on the side: one the
                // user put in governs the position and stays, and the move is
                // not made. Its own there is the stop to be moved, which keeps
                // resting.
                const ProtectivePlace held =
                    read_resting_close(env, *cred, p.symbol, is_long, false, r);
                if (held.state == ProtectivePlace::State::Foreign) {
                    note_foreign_stop(env.desk, p.signal_id, p.symbol);
                    return changed;
                }
            }
        }
        if (!placed) {
            note("liveBreakevenMoveFailed");
            return changed;
        }
        p.stop_algo_id = *placed;
        p.stop_at_breakeven = true;
        changed = true;
    }
    return changed;
}

}  // namespace vorlo::bot::engine
