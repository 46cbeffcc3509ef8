#pragma once
// A candidate that does not exist yet (a strategy bot about to be created, a
// trade about to be entered) made into an exposure of the paper book, and
// the reply of the what-if.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "bot/model/enums.h"
#include "platform/json.h"
#include "platform/json_reader.h"
#include "platform/result.h"
#include "riskview/exposure.h"
#include "signal/terms.h"

namespace vorlo::riskview::whatif {

inline constexpr double kMovePct = -20.0;

struct StrategyCandidate {
    json::Value config;  // a strategy configuration, read by the strategy side
    double price = 0;
};
struct TradeCandidate {
    bot::model::BotKind bot_kind;
    std::string symbol;
    signal::Direction direction = signal::Direction::Long;
    double entry = 0;
    double take_profit = 0;
    double stop_loss = 0;
    double capital = 0;
    double notional_usdt = 0;
    double effective_leverage = 0;
    uint8_t leverage = 0;
};
using Candidate = std::variant<StrategyCandidate, TradeCandidate>;
// Tagged by "type" ("strategy" or "trade"); the variant's keys required.
Status read_json(const json::Ctx& c, const json::Value& v, Candidate& out);

// The opened and stepped paper cycle of a strategy candidate, with what the
// exposure needs of its configuration.
struct OpenedStrategy {
    std::string name;    // trimmed
    std::string symbol;  // trimmed, upper-cased
    MarketKind market = MarketKind::Futures;
    exposure::Dir side = exposure::Dir::Long;
    bool grid = false;
    std::optional<double> max_drawdown_pct;
    double budget = 0;  // of the configuration
    std::shared_ptr<const exposure::CycleSim> cycle;
};
// Validates the configuration (symbol already trimmed and upper-cased) with
// the leverage ceiling and opens its cycle at the hour's price; the
// validation or opening code on refusal.
using StrategyOpener = std::function<Result<OpenedStrategy>(
    const json::Value& config, double price, uint8_t max_leverage, uint64_t hour_ms)>;

Result<exposure::Exposure> exposure_of(const Candidate& c, uint8_t max_leverage, uint64_t hour_ms,
                                       const StrategyOpener& open);

struct Brief {
    double pnl = 0;
    std::optional<double> pct_of_capital;
    double capital = 0;
    uint32_t included = 0;
    uint32_t excluded = 0;
};
void to_json(Json& j, const Brief& v);

struct WhatIf {
    double btc_move_pct = kMovePct;
    bool live = false;
    std::optional<Brief> before;
    std::optional<Brief> after;
    std::optional<double> candidate_pnl;
    std::optional<beta::BetaInfo> candidate_beta;
    std::optional<std::string> error;
    bool sample = false;
};
void to_json(Json& j, const WhatIf& v);

}  // namespace vorlo::riskview::whatif
