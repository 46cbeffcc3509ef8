#pragma once
// The page's bot commands: configuration (bot_configure, bot_default_config),
// live arming (bot_set_live, bot_live_terms, bot_end_pilot, live_stop_all)
// and run and close (bot_start, bot_stop, bot_delete, bot_status,
// bot_close_position, bot_close_live_and_paper). Typed functions behind thin
// registration; every change answers the whole bot status.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bot/manager/manager.h"
#include "platform/command/registry.h"
#include "platform/json.h"
#include "platform/result.h"
#include "vault/manager.h"

namespace vorlo::bot::commands {

inline constexpr uint8_t kMaxPositions = 20;
inline constexpr const char* kLiveWord = "LIVE";

// Whether a Pine bot's script or its money terms differ between the two.
bool script_terms_changed(const BotConfig& a, const BotConfig& b);

// The (mode, live) pair to save.
std::pair<model::TradeMode, bool> saved_mode(const std::optional<BotConfig>& saved,
                                             const BotConfig& config, bool imported,
                                             bool has_live_position);
// Anything but `live` and `mode` differs.
bool settings_changed(const BotConfig& config, const BotConfig& saved);
Status exchange_change_refusal(const std::optional<BotConfig>& saved, const BotConfig& config,
                               const std::vector<OpenPosition>& positions);
// Checks, normalises and saves one configuration.
Status apply_config(BotManager& bots, BotConfig config, bool imported);
BotConfig default_config(BotKind kind, std::string exchange_id, double cap);

Result<BotDeskStatus> bot_set_live(BotManager& bots, vault::VaultManager& vault, BotKind kind,
                                   bool enabled, std::string_view confirmation,
                                   std::optional<double> at_risk_usdt);
Result<LiveTerms> bot_live_terms(BotManager& bots, BotKind kind);
BotDeskStatus bot_end_pilot(BotManager& bots, BotKind kind);

struct LiveStopReport {
    uint32_t signal_stopped = 0;
    uint32_t strategy_stopped = 0;
};
Json to_json(const LiveStopReport& r);
// `stop_live_strategies` stops the live-mirrored strategy bots and counts them.
LiveStopReport live_stop_all(BotManager& bots,
                             const std::function<uint32_t()>& stop_live_strategies);

// The signal ids of the kind's live positions, in book order.
std::vector<std::string> own_live_rows(const std::vector<OpenPosition>& positions, BotKind kind);
// Closes one position now; done only when the book no longer holds it.
Result<BotDeskStatus> close_position_as(BotManager& bots, const std::string& signal_id,
                                        BotKind kind, const std::string& reason);
Result<BotDeskStatus> bot_close_live_and_paper(BotManager& bots, BotKind kind);
BotDeskStatus bot_status(BotManager& bots);

struct BotCommandEnv {
    BotManager& bots;
    vault::VaultManager& vault;
    // Stops every live-mirrored strategy bot under the strategy phase lock;
    // empty until the strategy bots exist.
    std::function<uint32_t()> stop_live_strategies = {};
};

void register_bot_commands(cmd::Registry& registry, BotCommandEnv env);

}  // namespace vorlo::bot::commands
