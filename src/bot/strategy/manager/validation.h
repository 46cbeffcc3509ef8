#pragma once
// Whether a strategy configuration may be saved, previewed or backtested,
// and the few figures about a configuration that the engine, the budget
// checks and the previews share. Pure computations: no state, no locks.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bot/strategy/dca.h"
#include "bot/strategy/model/config.h"
#include "bot/strategy/model/params.h"
#include "platform/json.h"

namespace vorlo::bot::strategy::validate {

// The first rule a configuration breaks.
struct StrategyError {
    std::string code;                   // "code"
    std::optional<std::string> field;   // "field": the configuration key at fault
    std::optional<std::string> detail;  // "detail": left out when absent

    // "code", "code|field" or "code|field|detail"; a detail without a field
    // is not written.
    std::string text() const;
    bool operator==(const StrategyError&) const = default;
};
void to_json(Json& j, const StrategyError& v);

// What a DCA stop loss would cost with every order filled.
struct SlEstimate {
    std::optional<double> stop_price;  // "stopPrice": only with a price
    std::optional<double> avg_entry;   // "avgEntry": only with a price
    double loss_quote = 0;             // "lossQuote", costs included
    double loss_pct_of_budget = 0;     // "lossPctOfBudget"
};
void to_json(Json& j, const SlEstimate& v);

// Success, or the first failing rule; `ceiling` is the risk level's
// futures leverage ceiling (0 counts as 1).
std::optional<StrategyError> validate(const model::StrategyConfig& cfg, uint8_t ceiling);
// The kind rules, on the configuration after the stop rule was applied.
std::optional<StrategyError> validate_dca(const model::StrategyConfig& eff,
                                          const model::DcaParams& p);
std::optional<StrategyError> validate_grid(const model::StrategyConfig& eff,
                                           const model::GridParams& p);

// "slInsideLadder" or "slBeyondLiquidation" when a stop `sl_pct` below the
// average entry (direction d: 1 long, -1 short) cannot be carried.
std::optional<std::string> sl_refusal(const std::vector<dca::LadderRung>& rungs, double sl_pct,
                                      double d);
std::optional<SlEstimate> sl_estimate(const model::StrategyConfig& cfg,
                                      std::optional<double> price);
// Smallest budget, up to the cent, at which the smallest order reaches
// `min_notional` (at least 5).
std::optional<double> min_budget_at(const model::StrategyConfig& cfg, double min_notional);
// The smallest single order of a full-size cycle, quote.
double smallest_order_notional(const model::StrategyConfig& cfg);
// A refusal text when live taker costs eat the take profit or grid step.
std::optional<std::string> live_cost_refusal(const model::StrategyConfig& cfg);
// Whether the grid's worst-case liquidation prices lie outside its band
// when laid at `price`.
bool grid_liq_clear_at(const model::StrategyConfig& cfg, const model::GridParams& p, double price);

struct GridWorst {
    std::optional<double> below;  // liquidation of the long side
    std::optional<double> above;  // liquidation of the short side
};
GridWorst grid_worst(model::Side side, const std::vector<double>& levels, double budget,
                     double price, double q, double mmr);

// The band of a grid at `price` (relative ranges around it); none when the
// levels cannot be laid (non-positive low, high not above low, no grids).
struct GridBand {
    double low = 0;
    double high = 0;
    std::vector<double> levels;
};
std::optional<GridBand> grid_band(const model::GridParams& p, double price);
// The reference price the checks lay a grid at: 100 for a relative range,
// the geometric mean of an absolute one.
double grid_reference(const model::GridParams& p);

}  // namespace vorlo::bot::strategy::validate
