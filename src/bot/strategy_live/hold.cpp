#include "bot/strategy_live/hold.h"

#include <cmath>

#include "platform/text.h"

namespace vorlo::bot::strategy_live {

bool held_by_rule(const LiveState& s, uint64_t reset_at) {
    if (s.halted == kHeldCode) return true;
    if (!has_exposure_traces(s)) return false;
    return reset_at != 0 && (!s.exposure_since_ms || *s.exposure_since_ms <= reset_at);
}

bool is_held_by_key_reset(const LiveEnv& env, const std::string& bot_id) {
    const uint64_t t = env.vault_reset_at ? env.vault_reset_at() : 0;
    auto s = env.live.get(bot_id);
    return s && held_by_rule(*s, t);
}

void hold_for_key_reset(const LiveEnv& env, const std::string& bot_id) {
    auto s = env.live.get(bot_id);
    if (!s || s->halted == kHeldCode) return;
    s->halted = std::string(kHeldCode);
    env.live.disarm(bot_id);
    env.live.put_back(bot_id, *s);
    save(env);
    stop_bot(env, bot_id);
    note(env, bot_id, std::string(kHeldCode), std::nullopt, env.now());
}

Status close_held_in_book(const LiveEnv& env, const std::string& bot_id) {
    auto s = env.live.get(bot_id);
    if (!s) return Err{"botNotLive"};
    if (env.strategy.has_open_cycle(bot_id)) {
        auto r = strategy::engine::close_one_locked(
            env.engine, bot_id, strategy::model::ExitReason::KeyResetBookClose, false);
        if (!r) return Err{r.error()};
        if (env.strategy.has_open_cycle(bot_id)) return Err{"priceUnavailable"};
    }
    env.live.disarm(bot_id);
    LiveState closed = book_closed_state(*s);
    env.live.put_back(bot_id, closed);
    save(env);
    stop_bot(env, bot_id);
    // Nothing was sent: say what the exchange may still hold.
    std::string detail = "exchangeNotTouched";
    if (nonzero(s->last_real_qty) || nonzero(s->synced_qty) || s->stop_algo_id) {
        const double q = nonzero(s->last_real_qty) ? s->last_real_qty : s->synced_qty;
        detail = "positionMayRemain|" + num_text(std::fabs(q)) + " " +
                 s->symbol.value_or(symbol_of(env, bot_id)) + "|stop " +
                 (s->stop_algo_id ? std::to_string(*s->stop_algo_id) : std::string("none"));
    }
    note(env, bot_id, "liveKeyResetBookClosed", detail, env.now());
    return {};
}

}  // namespace vorlo::bot::strategy_live
