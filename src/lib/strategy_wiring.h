#pragma once
// What the strategy commands reach of the app: the risk settings, the
// exchange façade, the signal bots' capital, the store and the engine.
#include <vector>

#include "bot/strategy/manager/env.h"
#include "riskview/exposure.h"

namespace vorlo {

class AppState;

bot::strategy::commands::Env strategy_commands_env_of(AppState& s);

// The strategy bots' open cycles as the risk view walks them.
std::vector<riskview::OpenCycle> strategy_open_cycles(const bot::strategy::StrategyManager& m);

}  // namespace vorlo
