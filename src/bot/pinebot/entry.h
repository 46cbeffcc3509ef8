#pragma once
// The shared signal-bot entry for a Pine bar, on paper: the bot must exist
// and run, planning sizes and prices the position under the bar's signal
// id, and the position book takes it when the symbol is free.
#include <string>

#include "bot/engine/user_commands.h"
#include "bot/pinebot/links.h"

namespace vorlo::bot::pinebot::entry {

// "pineBotRequired", "pineBotStopped", "manualTakePaperOnly", planning's
// codes, "pineAlreadyOpen"; a live bot's entry is refused with
// "pineLiveEntryUnavailable" until the live path joins.
EntryOutcome open(engine::TradeEnv& env, PineBots& bots, const engine::TradeRequest& request,
                  const std::string& event_id);

}  // namespace vorlo::bot::pinebot::entry
