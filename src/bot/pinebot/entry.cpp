#include "bot/pinebot/entry.h"

namespace vorlo::bot::pinebot::entry {

EntryOutcome open(engine::TradeEnv& env, PineBots& bots, const engine::TradeRequest& request,
                  const std::string& event_id) {
    using model::BotKind;
    if (request.kind != BotKind::Pine) return EntryRefused{.code = "tradeBotKind"};
    const auto config = bots.config_for(BotKind::Pine);
    if (!config) return EntryRefused{.code = "pineBotRequired"};
    if (!bots.running_config(BotKind::Pine)) return EntryRefused{.code = "pineBotStopped"};
    const std::string signal_id = engine::entry_signal_id(BotKind::Pine, event_id);
    if (config->mode == model::TradeMode::Live) return EntryRefused{.code = "pineLiveEntryUnavailable"};
    if (config->live) return EntryRefused{.code = "manualTakePaperOnly"};
    auto planned = engine::plan_in(env.plan, request, signal_id);
    if (!planned.ok()) return EntryRefused{.code = planned.error()};
    const model::OpenPosition& p = planned->position;
    if (!env.book.open_position_if_free(p)) return EntryRefused{.code = "pineAlreadyOpen"};
    bots.push_skip(p.symbol, "pineOpened", std::nullopt);
    env.plan.desk.ensure_loop();
    return EntryOpened{.position = p, .planned_qty = p.qty};
}

}  // namespace vorlo::bot::pinebot::entry
