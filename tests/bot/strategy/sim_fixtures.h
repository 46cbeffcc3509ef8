#pragma once
// Small builders for the simulator tests: bars, cost models, terms and
// settings with round numbers, so paths can be computed by hand.
#include <optional>

#include "bot/strategy/costs.h"
#include "bot/strategy/cycle.h"
#include "bot/strategy/model/orders.h"
#include "bot/strategy/model/params.h"

namespace vorlo::bot::strategy::testing {

inline constexpr uint64_t kT0 = 1'700'000'040'000;  // a whole minute

// A one-minute bar opening `minute` minutes after kT0.
inline model::Bar bar(int minute, double open, double high, double low, double close) {
    model::Bar b;
    b.open_ms = kT0 + uint64_t(minute) * 60'000;
    b.close_ms = b.open_ms + 59'999;
    b.open = open;
    b.high = high;
    b.low = low;
    b.close = close;
    return b;
}

inline costs::CostModel no_costs() {
    return {0, 0, 0, 0, false};
}

inline cycle::CycleTerms terms(costs::CostModel c, double budget, double leverage,
                               model::Side side) {
    cycle::CycleTerms t;
    t.costs = c;
    t.bot_id = "sb_abcdefgh2345";
    t.budget = budget;
    t.leverage = leverage;
    t.size_factor = 1;
    t.seq = 1;
    t.side = side;
    return t;
}

// Weight form, both weights 1, equal steps and sizes.
inline model::DcaParams dca_params(uint8_t max_so, double step_pct, double tp_pct) {
    model::DcaParams p;
    p.max_so = max_so;
    p.so_step_pct = step_pct;
    p.step_scale = 1;
    p.volume_scale = 1;
    p.tp_pct = tp_pct;
    return p;
}

inline model::GridParams grid_params(model::GridRange range, uint16_t n,
                                     model::Spacing spacing = model::Spacing::Arith) {
    model::GridParams g;
    g.range = range;
    g.n_grids = n;
    g.spacing = spacing;
    return g;
}

template <class R>
auto ok(R r) {
    if (!r) throw std::runtime_error("unexpected refusal: " + r.error());
    return std::move(r).value();
}

}  // namespace vorlo::bot::strategy::testing
