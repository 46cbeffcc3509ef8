#pragma once
// The page's view of every mirror: the real position and stop as the last
// pass saw them, the realized result of the real fills, the pilot state and
// whether the mirror is armed.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bot/strategy_live/cycles.h"
#include "bot/strategy_live/env.h"
#include "platform/json.h"

namespace vorlo::bot::strategy_live {

struct LiveView {
    std::string bot_id;                   // "botId"
    bool enabled = false;                 // "enabled"
    std::optional<std::string> halted;    // "halted"
    double real_qty = 0;                  // "realQty"
    double entry_price = 0;               // "entryPrice"
    double unrealized_usdt = 0;           // "unrealizedUsdt"
    std::optional<double> stop_price;     // "stopPrice"
    bool stop_confirmed = false;          // "stopConfirmed"
    std::optional<int64_t> stop_algo_id;  // "stopAlgoId"
    std::vector<int64_t> stale_stops;     // "staleStops"
    std::optional<std::string> symbol;    // "symbol"
    uint64_t last_sync_ms = 0;            // "lastSyncMs"
    double realized_gross_usdt = 0;       // "realizedGrossUsdt"
    double fees_est_usdt = 0;             // "feesEstUsdt"
    uint32_t fills = 0;                   // "fills"
    std::vector<RealCycle> cycles;        // "cycles"
    uint32_t pilot_cycles_left = 0;       // "pilotCyclesLeft"
    std::optional<double> cycle_factor;   // "cycleFactor"
    std::string venue;                    // "venue"
    bool armed = false;                   // "armed"
    // The cycle the mirror follows runs reduce-only on the venue: why
    // ("notArmed", "botStopped", "cycleReduceOnly"), and when mirroring
    // resumes ("onArm", "onStart", "nextCycle", "nextCycleAfterArm",
    // "nextCycleAfterStart"); none while it follows the paper cycle.
    std::optional<std::string> reduce_only;     // "reduceOnly"
    std::optional<std::string> mirror_resumes;  // "mirrorResumes"
};
void to_json(Json& j, const LiveView& v);

// Why the cycle a mirror follows runs reduce-only on the venue, and when
// mirroring resumes; none while the mirror follows the paper cycle (or is
// off or halted). The live view and the strategy bot's own view both carry it.
struct ReduceOnly {
    std::string reason;
    std::string resumes;
};
std::optional<ReduceOnly> reduce_only(const LiveEnv& env, const std::string& id);

// One view per record, in the map's order.
std::vector<LiveView> views(const LiveEnv& env);
Json views_json(const LiveEnv& env);

}  // namespace vorlo::bot::strategy_live
