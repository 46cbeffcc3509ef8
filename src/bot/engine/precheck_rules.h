#pragma once
// The last checks of an entry plan: market, funding, book depth and the
// position and capital budget. Pure; the feeds are read by the pipeline.
#include <cstdint>
#include <optional>
#include <variant>

#include "bot/engine/entry_rules.h"

namespace vorlo::bot::engine {

struct BudgetCounts {
    uint64_t open_positions = 0;      // against the level's maxConcurrentPositions
    uint64_t bot_open_positions = 0;  // against the bot's maxPositions
    double balance_usdt = 0;
    double notional_usdt = 0;
};

// The funding feed's answer: a rate in percent, none listed, or unavailable.
struct FeedUnavailable {};
using FundingOutcome = std::variant<double, std::nullopt_t, FeedUnavailable>;

struct DepthSides {
    double bid_usd = 0;
    double ask_usd = 0;
};
using DepthOutcome = std::optional<DepthSides>;  // none: unavailable

std::optional<EntryRefusal> market_mismatch(model::BotKind kind, const Signal& s);
bool is_pump_signal(const Signal& s);

// The rate to record, or a refusal.
Result<std::optional<double>, EntryRefusal> judge_funding_with(const EntryLimits& limits,
                                                               bool strict, bool is_short,
                                                               const FundingOutcome& outcome);
// The total depth to record, or a refusal.
Result<std::optional<double>, EntryRefusal> judge_depth_with(const EntryLimits& limits, bool strict,
                                                             const DepthOutcome& outcome,
                                                             double notional);
std::optional<EntryRefusal> judge_budget(const EntryLimits& limits, const BotConfig& config,
                                         const BudgetCounts& counts);

}  // namespace vorlo::bot::engine
