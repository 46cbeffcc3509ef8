#pragma once
// A grid range and level count suggested from recent volatility (average
// true range of one-hour and daily bars) and the trading costs. Pure.
#include <cstdint>
#include <optional>
#include <span>

#include "bot/strategy/costs.h"
#include "bot/strategy/model/orders.h"
#include "platform/json.h"

namespace vorlo::bot::strategy::suggest {

struct GridSuggestion {
    double price = 0;             // "price": close of the last one-hour bar
    double lower_pct = 0;         // "lowerPct"
    double upper_pct = 0;         // "upperPct"
    uint16_t n_grids = 0;         // "nGrids"
    double step_pct = 0;          // "stepPct"
    double net_per_grid_pct = 0;  // "netPerGridPct"
    double atr_hour_pct = 0;      // "atrHourPct"
    double atr_day_pct = 0;       // "atrDayPct"
    double window_low = 0;        // "windowLow"
    double window_high = 0;       // "windowHigh"
    bool operator==(const GridSuggestion&) const = default;
};
void to_json(Json& j, const GridSuggestion& v);

// Wilder's average true range, period 14; none under 15 bars.
std::optional<double> atr(std::span<const model::Bar> bars);
std::optional<GridSuggestion> suggest_grid(std::span<const model::Bar> bars,
                                           const costs::CostModel& costs);

}  // namespace vorlo::bot::strategy::suggest
