#pragma once
// Turning a strategy bot's live mirror on and off, creating a bot that is
// live from the start, and arming a mirror again after a restart; with the
// checks every path to a live mirror passes. Turning on sends nothing to
// the exchange; turning off never flattens, it only cancels the stop.
#include <optional>
#include <string>

#include "bot/manager/live_terms.h"
#include "bot/strategy/manager/views.h"
#include "bot/strategy/model/config.h"
#include "bot/strategy_live/env.h"
#include "platform/json.h"
#include "platform/result.h"

namespace vorlo::bot::strategy_live {

// The build lets strategy bots trade live.
inline constexpr bool kLiveBuild = true;

LiveTerms live_terms_of(const strategy::model::StrategyConfig& cfg, const std::string& venue);
// Missing or empty: "binance".
std::string venue_or_default(const std::optional<std::string>& venue);

std::optional<std::string> enable_refusal(bool live_build,
                                          const strategy::model::StrategyConfig& cfg,
                                          const std::string& venue, const std::string& confirmation,
                                          bool sandbox);
Status go_live_checks(const LiveEnv& env, const std::string& bot_id,
                      const strategy::model::StrategyConfig& cfg, const std::string& venue,
                      const std::string& confirmation, std::optional<double> at_risk);

// The list of views, or an error code.
Result<Json> strategy_set_live(const LiveEnv& env, const std::string& id, bool enabled,
                               const std::string& confirmation,
                               const std::optional<std::string>& venue,
                               std::optional<double> at_risk);
Result<strategy::StrategyBotView> strategy_create_live(const LiveEnv& env,
                                                       const strategy::model::StrategyConfig& cfg,
                                                       const std::string& confirmation,
                                                       const std::optional<std::string>& venue,
                                                       std::optional<double> at_risk);
Result<Json> strategy_arm_live(const LiveEnv& env, const std::string& id,
                               const std::string& confirmation, std::optional<double> at_risk);

}  // namespace vorlo::bot::strategy_live
