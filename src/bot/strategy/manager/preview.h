#pragma once
// What a DCA or grid configuration would do at a price, for the settings
// form: the ladder or the levels, capital, worst loss, costs, warnings and
// the validation error beside the figures. A pure function.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bot/strategy/costs.h"
#include "bot/strategy/dca.h"
#include "bot/strategy/manager/validation.h"
#include "bot/strategy/model/config.h"
#include "bot/strategy/stop_rule.h"
#include "platform/json.h"

namespace vorlo::bot::strategy::validate {

struct DcaPreview {
    std::vector<dca::LadderRung> rungs;      // "rungs"
    std::optional<double> last_so_price;     // "lastSoPrice"
    double max_coverage_pct = 0;             // "maxCoveragePct"
    std::optional<double> liq_price;         // "liqPrice"
    std::optional<double> liq_distance_pct;  // "liqDistancePct"
    double total_notional = 0;               // "totalNotional"
    std::optional<double> worst_loss_quote;  // "worstLossQuote"
    std::string worst_loss_basis = "none";   // "worstLossBasis"
    std::optional<double> suggested_sl_pct;  // "suggestedSlPct"
    double min_tp_pct = 0;                   // "minTpPct"
    double tp_net_pct = 0;                   // "tpNetPct"
    std::optional<SlEstimate> sl_estimate;   // "slEstimate"
    double tp_net_live_pct = 0;              // "tpNetLivePct"
    double live_min_tp_pct = 0;              // "liveMinTpPct"
};

struct GridLevelRow {
    uint16_t index = 0;   // "index"
    double price = 0;     // "price"
    std::string side;     // "side": "buy", "sell" or "none"
    double qty = 0;       // "qty"
    double notional = 0;  // "notional"
};

struct GridPreview {
    double lower = 0;                         // "lower"
    double upper = 0;                         // "upper"
    std::vector<GridLevelRow> levels;         // "levels"
    double qty_per_level = 0;                 // "qtyPerLevel"
    double profit_per_grid_min_pct = 0;       // "profitPerGridMinPct"
    double profit_per_grid_max_pct = 0;       // "profitPerGridMaxPct"
    double min_net_per_grid_pct = 0;          // "minNetPerGridPct"
    uint32_t buy_orders = 0;                  // "buyOrders"
    uint32_t sell_orders = 0;                 // "sellOrders"
    double initial_base_qty = 0;              // "initialBaseQty"
    double initial_quote = 0;                 // "initialQuote"
    std::optional<double> stop_lower;         // "stopLower"
    std::optional<double> stop_upper;         // "stopUpper"
    std::optional<double> liq_price_bottom;   // "liqPriceBottom"
    std::optional<double> liq_price_top;      // "liqPriceTop"
    double profit_per_grid_live_min_pct = 0;  // "profitPerGridLiveMinPct"
    double profit_per_grid_live_max_pct = 0;  // "profitPerGridLiveMaxPct"
    double live_min_net_per_grid_pct = 0;     // "liveMinNetPerGridPct"
};

struct PreviewDto {
    model::StrategyKind kind = model::StrategyKind::Dca;  // "kind"
    double reference_price = 0;                           // "referencePrice"
    double required_capital = 0;                          // "requiredCapital"
    std::optional<double> min_budget;                     // "minBudget"
    costs::CostModel costs;                               // "costs"
    std::optional<DcaPreview> dca;                        // "dca"
    std::optional<GridPreview> grid;                      // "grid"
    std::vector<std::string> warnings;                    // "warnings", in raising order
    std::optional<StrategyError> error;                   // "error"
    std::optional<std::string> live_cost_error;           // "liveCostError"
    std::optional<stop_rule::StopPlan> stop_plan;         // "stopPlan"
};

void to_json(Json& j, const DcaPreview& v);
void to_json(Json& j, const GridLevelRow& v);
void to_json(Json& j, const GridPreview& v);
void to_json(Json& j, const PreviewDto& v);

// Never fails; an invalid configuration still gets its figures.
PreviewDto preview(const model::StrategyConfig& cfg, uint8_t ceiling, double price);

// The whole-number stop percent a reference ladder can carry, or none.
std::optional<double> suggested_sl_pct(const model::StrategyConfig& eff);

}  // namespace vorlo::bot::strategy::validate
