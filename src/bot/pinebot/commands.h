#pragma once
// The page's commands for the one Pine bot: read, default and save its
// configuration, start and stop it, its status, and the results of the bars
// it handled.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "bot/model/bot_config.h"
#include "bot/pinebot/links.h"
#include "bot/pinebot/manager.h"
#include "bot/pinebot/types.h"
#include "platform/clock.h"
#include "platform/command/registry.h"
#include "platform/data_dir.h"
#include "store/store.h"

namespace vorlo::bot::pinebot::commands {

struct PineCommandEnv {
    PineBots& bots;
    PineManager& manager;
    store::StoreManager& store;
    const DataDir& data_dir;
    const Clock& clock = system_clock();
    // The risk state's maximum capital (balance x the level's capital share);
    // empty or none: no balance known.
    std::function<std::optional<double>()> max_capital_quote = {};
};

inline constexpr uint32_t kDefaultResults = 100;
inline constexpr uint32_t kMaxResults = 500;

// A new default Pine configuration sized to the balance (not saved).
model::BotConfig pine_default_config(std::optional<double> max_capital_quote);
// "pineBotKind", the configure command's refusals, "botNotConfigured".
Result<model::BotConfig> pine_save_config(const PineCommandEnv& env,
                                          const model::BotConfig& config);
// Newest first; bodies that do not read back are left out.
Result<std::vector<PineResult>> pine_results(const PineCommandEnv& env,
                                             std::optional<uint32_t> limit);
// Never fails: store errors count as zero.
PineStatus status(const PineCommandEnv& env);

void register_pine_bot_commands(cmd::Registry& registry, PineCommandEnv env);

}  // namespace vorlo::bot::pinebot::commands
