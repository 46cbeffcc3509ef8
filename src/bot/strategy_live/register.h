#pragma once
// The page's live-mirror commands on the command registry.
#include "bot/strategy_live/env.h"
#include "platform/command/registry.h"

namespace vorlo::bot::strategy_live {

void register_live_commands(cmd::Registry& r, const LiveEnv& env);

}  // namespace vorlo::bot::strategy_live
