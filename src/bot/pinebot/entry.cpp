/*
 * Fixes the bot kind to Pine and hands the rest unchanged to the engine's shared alert entry,
 * returning its outcome.
 */
#include "bot/pinebot/entry.h"

#include "bot/engine/user_entry.h"

namespace vorlo::bot::pinebot::entry {

engine::AlertOutcome open(engine::TradeEnv& env, const engine::TradeRequest& request,
                          const engine::LevelPair& levels, const std::string& event_id) {
    return engine::open_alert_entry(env, model::BotKind::Pine, request, levels, event_id);
}

}  // namespace vorlo::bot::pinebot::entry
