#pragma once
// A bot's protective stop: a fixed stop-loss distance (slPct, DCA only) or
// the loss accepted on the margin (stopMarginPct), kept inside 80 % of the
// distance to liquidation, and what it does to the orders: DCA safety orders
// that would fill only beyond the stop are dropped, and grid levels beyond
// it get no orders. A new stop on an open cycle is stop_change.h's.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "bot/strategy/costs.h"
#include "bot/strategy/model/config.h"
#include "bot/strategy/model/params.h"
#include "platform/json.h"
#include "platform/result.h"

namespace vorlo::bot::strategy::stop_rule {

struct StopDistance {
    double distance_pct = 0;             // "distancePct": from the average entry, percent
    double margin_loss_pct = 0;          // "marginLossPct": distancePct x leverage
    bool capped_by_liquidation = false;  // "cappedByLiquidation"
    bool operator==(const StopDistance&) const = default;
};

struct StopPlanSide {
    StopDistance stop;           // "stop"
    uint32_t orders_before = 0;  // "ordersBefore"
    uint32_t orders_after = 0;   // "ordersAfter"
    bool operator==(const StopPlanSide&) const = default;
};

// The stop of a configuration as shown to the user; written, never read.
struct StopPlan {
    std::string source;                      // "source": "manual" or "leverage"
    std::optional<double> margin_pct;        // "marginPct"
    uint8_t leverage = 1;                    // "leverage"
    StopDistance stop;                       // "stop"; for a neutral grid the long side's
    uint32_t orders_before = 0;              // "ordersBefore"
    uint32_t orders_after = 0;               // "ordersAfter"
    std::optional<StopPlanSide> short_side;  // "shortSide": neutral grids; left out when absent
    bool operator==(const StopPlan&) const = default;
};

void to_json(Json& j, const StopDistance& v);
void to_json(Json& j, const StopPlanSide& v);
void to_json(Json& j, const StopPlan& v);

// The margin distance for direction s (1 long, -1 short) at leverage x (at
// least 1) and maintenance margin rate mmr.
StopDistance margin_distance(double stop_margin_pct, double x, double mmr, double s);
// The same as a fraction of the price, and whether the liquidation bound cut
// it.
double margin_frac(double stop_margin_pct, double x, double mmr, double s, bool& capped);
// The distance of a stop `frac` of the price from the entry at leverage x.
StopDistance distance_of(double frac, double x, bool capped);

struct DcaEffective {
    model::DcaParams params;  // slPct = the stop distance, maxSo cut to the rungs before it
    StopPlan plan;
};
// None when the settings set no stop.
std::optional<DcaEffective> dca_effective(const model::DcaParams& p, const costs::CostModel& c,
                                          double leverage, double s);

struct GridStops {
    std::optional<double> stop_long;   // fraction below the average entry
    std::optional<double> stop_short;  // fraction above it
    uint64_t drop_lo = 0;
    uint64_t drop_hi = 0;
};
// None unless a margin stop is set. `sides` holds 1 buy, -1 sell, 0 none per level.
std::optional<GridStops> grid_stops(const model::GridParams& p, model::Side side,
                                    std::span<const double> levels, std::span<const int8_t> sides,
                                    double price, double leverage, const costs::CostModel& c);

std::optional<StopPlan> plan(const model::StrategyConfig& cfg);
// The configuration to simulate with: a copy holding the effective DCA
// settings when the stop rule changes them, else an equal copy.
model::StrategyConfig effective(const model::StrategyConfig& cfg);

}  // namespace vorlo::bot::strategy::stop_rule
