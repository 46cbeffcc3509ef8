#include "bot/pinebot/entry.h"

#include "bot/engine/user_entry.h"

namespace vorlo::bot::pinebot::entry {

EntryOutcome open(engine::TradeEnv& env, const engine::TradeRequest& request,
                  const engine::LevelPair& levels, const std::string& event_id) {
    auto out = engine::open_alert_entry(env, model::BotKind::Pine, request, levels, event_id);
    if (auto* opened = std::get_if<engine::AlertOpened>(&out))
        return EntryOpened{.position = std::move(opened->position),
                           .planned_qty = opened->planned_qty};
    auto& refused = std::get<engine::AlertRefused>(out);
    return EntryRefused{.code = std::move(refused.code),
                        .unconfirmed = refused.unconfirmed,
                        .planned = std::move(refused.planned)};
}

}  // namespace vorlo::bot::pinebot::entry
