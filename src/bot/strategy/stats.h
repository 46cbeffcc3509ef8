#pragma once
// Statistics over strategy bots and their closed cycles: win rate, cycle
// returns, return per day of capital, costs as a share of the budget, the
// deepest drawdown, how cycles ended and how much of the budget was used.
// A pure function.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bot/strategy/model/bot.h"
#include "platform/json.h"

namespace vorlo::bot::strategy::stats {

struct ClosedCycle {
    std::string exit;  // the exit reason word, or empty
    std::optional<uint32_t> so_filled;
    std::optional<uint32_t> grid_closing_fills;
    double net_quote = 0;      // realized - fees - funding
    double capital_quote = 0;  // what the cycle's return is measured against
    double fees_quote = 0;
    double funding_quote = 0;
};

struct StrategyStats {
    uint32_t bots = 0;
    uint32_t cycles = 0;
    std::optional<double> win_rate;
    std::optional<double> mean_cycle_return_pct;
    std::optional<double> median_cycle_return_pct;
    std::optional<double> return_per_day_of_capital_pct;
    double total_pnl_quote = 0;
    double total_pnl_pct = 0;
    double max_drawdown_pct = 0;
    std::map<std::string, uint32_t> exits;  // byte order of the words
    double fees_pct_of_budget = 0;
    double funding_pct_of_budget = 0;
    std::optional<double> safety_orders_filled_mean;
    std::optional<double> grid_closing_fills_per_cycle;
    double utilisation_in_position = 0;
    double utilisation_committed = 0;
};
void to_json(Json& j, const StrategyStats& v);

StrategyStats compute(const std::vector<model::StrategyBot>& bots,
                      const std::vector<ClosedCycle>& cycles);

}  // namespace vorlo::bot::strategy::stats
