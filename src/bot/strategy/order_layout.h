#pragma once
// Where a cycle's orders would stand before it opens: a DCA ladder's rungs
// and a grid's levels. The validation, previews and stop rules read them,
// and the cycles lay themselves out by them.
#include <cstdint>
#include <optional>
#include <vector>

#include "bot/strategy/model/params.h"
#include "platform/json.h"

namespace vorlo::bot::strategy::dca {

// One rung of a ladder preview; written, never read.
struct LadderRung {
    uint8_t index = 0;                // "index": 0 for the base order
    double deviation_pct = 0;         // "deviationPct"
    double price = 0;                 // "price"
    double notional = 0;              // "notional"
    double qty = 0;                   // "qty"
    double cum_notional = 0;          // "cumNotional"
    double cum_qty = 0;               // "cumQty"
    double avg_entry = 0;             // "avgEntry"
    double tp_price = 0;              // "tpPrice"
    std::optional<double> liq_price;  // "liqPrice"
};

void to_json(Json& j, const LadderRung& v);

struct Notionals {
    double base = 0;
    std::vector<double> safety;  // rung 1 first
};

// Cumulative distances of the safety orders from the entry, percent.
std::vector<double> deviations(const model::DcaParams& p);
// The base and safety notionals; `factor` multiplies fixed sizes.
Notionals ladder_notionals(const model::DcaParams& p, double budget, double leverage,
                           double factor);
// The ladder as the settings preview and the stop rule see it: no quantity
// step, no size factor.
std::vector<LadderRung> build_ladder(const model::DcaParams& p, double entry, double s,
                                     double budget, double leverage, double slippage, double mmr);

}  // namespace vorlo::bot::strategy::dca

namespace vorlo::bot::strategy::grid {

// The n + 1 level prices from `lower` to `upper`, ascending.
std::vector<double> levels(double lower, double upper, uint64_t n, model::Spacing spacing);

}  // namespace vorlo::bot::strategy::grid
