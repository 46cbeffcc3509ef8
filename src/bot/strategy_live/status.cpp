#include "bot/strategy_live/status.h"

#include <cmath>

#include "bot/strategy_live/views.h"
#include "exchange/orders.h"
#include "exchange/venue/unified_venues.h"

namespace vorlo::bot::strategy_live {

Result<Json> strategy_end_pilot(const LiveEnv& env, const std::string& id) {
    // No phase lock: the live pass may hold it through slow reads, and its
    // steps keep a pilot ended meanwhile (put_back).
    if (!env.live.get(id)) return Err{"botUnknown"};
    VORLO_TRY(save_with(env, id, [](LiveState& s) { s.pilot_cycles_left = 0; }));
    env.live.end_pilot(id);
    return views_json(env);
}

std::optional<std::string> start_refusal(const LiveEnv& env, const std::string& id) {
    auto s = env.live.get(id);
    if (!s || !s->enabled) return std::nullopt;
    const std::string venue = venue_of(*s);
    if (s->halted) return "liveHaltedStart";
    const bool sandbox = env.sandbox ? env.sandbox() : exchange::sandbox_from_env();
    if (!exchange::live_venue_allowed_in(venue, sandbox)) return "liveVenueNotDryRun";
    if (!env.credential_of(venue)) return "liveVaultLocked";
    if (!env.live.is_armed(id)) return "liveArmRequired";
    return std::nullopt;
}

bool live_exposure(const LiveEnv& env) {
    if (env.signal_live_exposure && env.signal_live_exposure()) return true;
    return env.live.has_exposure();
}

std::vector<double> real_notionals(const LiveEnv& env) {
    std::vector<double> out;
    for (const auto& [id, s] : env.live.snapshot())
        if (nonzero(s.last_real_qty))
            out.push_back(std::fabs(s.last_real_qty) * s.last_entry_price);
    return out;
}

}  // namespace vorlo::bot::strategy_live
