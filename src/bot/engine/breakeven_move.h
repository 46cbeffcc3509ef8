#pragma once
// Moving a live position's resting stop to its entry once breakeven is
// armed, the venue's way: beside the old stop on Binance, in place on the
// venues that can, and left to the application elsewhere.
#include "bot/engine/live.h"
#include "bot/engine/live_manage.h"
#include "bot/model/open_position.h"

namespace vorlo::bot::engine {

// True when the position changed (a stop now rests at the entry).
bool sync_breakeven(LiveEnv& env, model::OpenPosition& p);

}  // namespace vorlo::bot::engine
