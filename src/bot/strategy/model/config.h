#pragma once
// Everything a user decides for one DCA or grid strategy bot. A plain value:
// the configuration check decides whether it may become or change a bot.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bot/strategy/model/enums.h"
#include "bot/strategy/model/params.h"
#include "bot/strategy/model/start.h"
#include "platform/json.h"
#include "platform/json_reader.h"

namespace vorlo::bot::strategy::model {

struct StrategyConfig {
    uint32_t schema_version = 1;              // "schemaVersion": carried, never acted on
    std::string name;                         // "name"
    std::string exchange_id;                  // "exchangeId"
    MarketKind market = MarketKind::Futures;  // "market"
    std::string symbol;                       // "symbol"
    Side side = Side::Long;                   // "side"
    double budget = 0;                        // "budget", quote
    uint8_t leverage = 1;                     // "leverage"
    StartCondition start;                     // "start"
    RestartPolicy restart;                    // "restart"
    std::optional<double> max_drawdown_pct;   // "maxDrawdownPct", percent of budget
    bool pause_on_btc_break = true;           // "pauseOnBtcBreak"
    bool pause_in_btc_downtrend = false;      // "pauseInBtcDowntrend": written only when true
    bool portfolio_breaker = true;            // "portfolioBreaker"
    StrategyParams params;                    // "params"
    std::optional<std::string> preset_id;     // "presetId"

    // The kind is the variant of the parameters, not a field of its own.
    StrategyKind kind() const { return params.kind(); }
};

void to_json(Json& j, const StrategyConfig& v);
// Object or array form (the first fifteen values required, "presetId" may
// be left off).
Status read_json(const json::Ctx& c, const json::Value& v, StrategyConfig& out);

// The compact text (the stored and fingerprinted form) and the pretty text
// (settings exports).
std::string compact_text(const StrategyConfig& v);
std::string pretty_text(const StrategyConfig& v);
// Reads exactly one JSON value; only white space may follow it.
Result<StrategyConfig> read_config_text(std::string_view text);

}  // namespace vorlo::bot::strategy::model
