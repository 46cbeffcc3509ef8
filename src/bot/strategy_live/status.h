#pragma once
// The small operations around a running mirror: ending its pilot, why its
// bot may not start, and whether real money is at stake.
#include <optional>
#include <string>
#include <vector>

#include "bot/strategy_live/env.h"
#include "platform/json.h"
#include "platform/result.h"

namespace vorlo::bot::strategy_live {

// Under the phase lock, so a pass cannot put an older copy back.
Result<Json> strategy_end_pilot(const LiveEnv& env, const std::string& id);

// "liveHaltedStart", "liveVenueNotDryRun", "liveVaultLocked",
// "liveArmRequired", or none.
std::optional<std::string> start_refusal(const LiveEnv& env, const std::string& id);
bool live_exposure(const LiveEnv& env);
// |lastRealQty| x lastEntryPrice of every record holding a real quantity.
std::vector<double> real_notionals(const LiveEnv& env);

}  // namespace vorlo::bot::strategy_live
