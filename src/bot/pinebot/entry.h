#pragma once
// The shared alert-bot entry for a Pine bar, paper or live: the engine
// checks the bot, plans the position under the bar's signal id and books it
// on paper or sends it live.
#include <string>

#include "bot/engine/user_commands.h"
#include "bot/pinebot/links.h"

namespace vorlo::bot::pinebot::entry {

// "pineBotRequired", "pineBotStopped", the live terms' codes,
// "manualTakePaperOnly", planning's codes, "pineAlreadyOpen", the journal's
// and the live path's codes (unconfirmed when the order's fate is unknown).
engine::AlertOutcome open(engine::TradeEnv& env, const engine::TradeRequest& request,
                          const engine::LevelPair& levels, const std::string& event_id);

}  // namespace vorlo::bot::pinebot::entry
