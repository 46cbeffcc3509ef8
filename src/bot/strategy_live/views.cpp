#include "bot/strategy_live/views.h"

namespace vorlo::bot::strategy_live {

void to_json(Json& j, const LiveView& v) {
    auto opt = [](const auto& o) { return o ? Json(*o) : Json(nullptr); };
    j = Json::object();
    j["botId"] = v.bot_id;
    j["enabled"] = v.enabled;
    j["halted"] = opt(v.halted);
    j["realQty"] = v.real_qty;
    j["entryPrice"] = v.entry_price;
    j["unrealizedUsdt"] = v.unrealized_usdt;
    j["stopPrice"] = opt(v.stop_price);
    j["stopConfirmed"] = v.stop_confirmed;
    j["stopAlgoId"] = opt(v.stop_algo_id);
    j["staleStops"] = v.stale_stops;
    j["symbol"] = opt(v.symbol);
    j["lastSyncMs"] = v.last_sync_ms;
    j["realizedGrossUsdt"] = v.realized_gross_usdt;
    j["feesEstUsdt"] = v.fees_est_usdt;
    j["fills"] = v.fills;
    Json cycles = Json::array();
    for (const auto& c : v.cycles) {
        Json e;
        to_json(e, c);
        cycles.push_back(std::move(e));
    }
    j["cycles"] = std::move(cycles);
    j["pilotCyclesLeft"] = v.pilot_cycles_left;
    j["cycleFactor"] = opt(v.cycle_factor);
    j["venue"] = v.venue;
    j["armed"] = v.armed;
    j["reduceOnly"] = opt(v.reduce_only);
    j["mirrorResumes"] = opt(v.mirror_resumes);
}

namespace {

// Opens of the cycle the mirror follows are not sent: the paper bot does not
// run (after a restart it comes back stopped, and unarmed), or the cycle was
// left reduce-only when its paper side added while the bot did not run.
std::optional<ReduceOnly> reduce_only_of(const LiveEnv& env, const std::string& id,
                                         const LiveState& s,
                                         const std::optional<strategy::LiveTarget>& target) {
    if (!s.enabled || s.halted || !target) return std::nullopt;
    const auto bot = env.strategy.bot(id);
    if (!bot) return std::nullopt;
    const bool runs = strategy::is_active(bot->run_state);
    const bool armed = env.live.is_armed(id);
    if (s.reduce_only_seq && *s.reduce_only_seq == target->seq)
        return ReduceOnly{"cycleReduceOnly", runs    ? "nextCycle"
                                             : armed ? "nextCycleAfterStart"
                                                     : "nextCycleAfterArm"};
    if (!armed) return ReduceOnly{"notArmed", "onArm"};
    if (!runs) return ReduceOnly{"botStopped", "onStart"};
    return std::nullopt;
}

}  // namespace

std::vector<LiveView> views(const LiveEnv& env) {
    std::vector<LiveView> out;
    for (const auto& [id, s] : env.live.snapshot()) {
        auto summary = fill_summary(env, id);
        const auto target = env.strategy.live_target(id);
        LiveView v;
        v.bot_id = id;
        v.enabled = s.enabled;
        v.halted = s.halted;
        v.real_qty = s.last_real_qty;
        v.entry_price = s.last_entry_price;
        v.unrealized_usdt = s.last_unrealized;
        v.stop_price = s.stop_px;
        v.stop_confirmed = s.stop_confirmed && s.stop_px.has_value();
        v.stop_algo_id = s.stop_algo_id;
        v.stale_stops = s.stale_stops;
        v.symbol = s.symbol;
        v.last_sync_ms = s.last_sync_ms;
        v.realized_gross_usdt = summary.realized_gross;
        v.fees_est_usdt = summary.fees_est;
        v.fills = summary.fills;
        v.cycles = std::move(summary.cycles);
        if (target && s.cycle_factor > 0 && target->seq == s.seq) {
            v.cycle_factor = s.cycle_factor;
            v.pilot_cycles_left = s.pilot_cycles_left;
        } else {
            v.pilot_cycles_left = s.order_n != 0 && s.pilot_cycles_left > 0
                                      ? s.pilot_cycles_left - 1
                                      : s.pilot_cycles_left;
        }
        v.venue = venue_of(s);
        // A halted mirror trades nothing, and only going live again (which
        // arms anew) ends the halt: it is not shown armed.
        v.armed = s.enabled && !s.halted && env.live.is_armed(id);
        if (auto r = reduce_only_of(env, id, s, target)) {
            v.reduce_only = std::move(r->reason);
            v.mirror_resumes = std::move(r->resumes);
        }
        out.push_back(std::move(v));
    }
    return out;
}

std::optional<ReduceOnly> reduce_only(const LiveEnv& env, const std::string& id) {
    const auto s = env.live.get(id);
    if (!s) return std::nullopt;
    return reduce_only_of(env, id, *s, env.strategy.live_target(id));
}

Json views_json(const LiveEnv& env) {
    Json j = Json::array();
    for (const auto& v : views(env)) {
        Json e;
        to_json(e, v);
        j.push_back(std::move(e));
    }
    return j;
}

}  // namespace vorlo::bot::strategy_live
