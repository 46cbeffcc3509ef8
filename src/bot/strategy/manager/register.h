#pragma once
// Registers the strategy commands of the page on the command table.
#include "bot/strategy/manager/env.h"
#include "platform/command/registry.h"

namespace vorlo::bot::strategy::commands {

void register_strategy_commands(cmd::Registry& r, Env& env);

}  // namespace vorlo::bot::strategy::commands
