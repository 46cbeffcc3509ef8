/*
 * Turns a stop setting into a price distance and works out which orders still make sense in front
 * of it. margin_frac converts a loss on the margin into a price fraction and cuts it at the
 * liquidation bound; the DCA and grid paths both build on it. dca_effective shortens the safety
 * order ladder and grid_stops marks the levels to leave empty, each by replaying fills and moving
 * the average entry. plan reports the outcome, and effective feeds the same DCA result to the
 * simulation.
 */
#include "bot/strategy/stop_rule.h"

#include <algorithm>
#include <cmath>

#include "bot/strategy/order_layout.h"

namespace vorlo::bot::strategy::stop_rule {

namespace {

// 80 % of the relative distance from the entry to the liquidation price for
// direction s, when that bound applies.
std::optional<double> liquidation_bound(double x, double mmr, double s) {
    // The maintenance rate counts as at least 2.5 %, also when it is not finite. f is the
    // liquidation price as a share of the entry: a long at 10x gives 0.9 / 0.975 = 0.923, so the
    // room is 0.077 and the bound 0.0615. A long at 1x has f = 0, no liquidation price above zero,
    // and so no bound.
    const double m = std::isfinite(mmr) ? std::max(mmr, 0.025) : 0.025;
    const double f = (1 - s / x) / (1 - s * m);
    const double room = s * (1 - f);
    if (!(f > 1e-12) || !std::isfinite(room)) return std::nullopt;
    return 0.8 * std::max(room, 0.0);
}

// Clamps before the cast, because converting an out-of-range double to uint8_t is undefined.
// Fractions are cut off (2.9 gives 2) and NaN ends as 1.
uint8_t plan_leverage(double x) {
    if (x >= 255) return 255;
    if (x >= 1) return static_cast<uint8_t>(x);
    return 1;
}

bool margin_set(const std::optional<double>& v) {
    return v && *v > 0 && std::isfinite(*v);
}

}  // namespace

void to_json(Json& j, const StopDistance& v) {
    j = Json::object();
    j["distancePct"] = v.distance_pct;
    j["marginLossPct"] = v.margin_loss_pct;
    j["cappedByLiquidation"] = v.capped_by_liquidation;
}

void to_json(Json& j, const StopPlanSide& v) {
    j = Json::object();
    j["stop"] = v.stop;
    j["ordersBefore"] = v.orders_before;
    j["ordersAfter"] = v.orders_after;
}

void to_json(Json& j, const StopPlan& v) {
    j = Json::object();
    j["source"] = v.source;
    j["marginPct"] = v.margin_pct ? Json(*v.margin_pct) : Json(nullptr);
    j["leverage"] = v.leverage;
    j["stop"] = v.stop;
    j["ordersBefore"] = v.orders_before;
    j["ordersAfter"] = v.orders_after;
    if (v.short_side) j["shortSide"] = *v.short_side;
}

double margin_frac(double stop_margin_pct, double x, double mmr, double s, bool& capped) {
    // At 10x a 30 % margin loss is a price move of 0.03. 80 % would be 0.08, which for a long at
    // the lowest maintenance rate is cut to 0.0615 and flagged.
    double frac = stop_margin_pct / 100 / x;
    capped = false;
    auto bound = liquidation_bound(x, mmr, s);
    if (bound && frac > *bound) {
        frac = *bound;
        capped = true;
    }
    return frac;
}

StopDistance distance_of(double frac, double x, bool capped) {
    return {frac * 100, x * frac * 100, capped};
}

StopDistance margin_distance(double stop_margin_pct, double x, double mmr, double s) {
    bool capped = false;
    double frac = margin_frac(stop_margin_pct, x, mmr, s, capped);
    return distance_of(frac, x, capped);
}

std::optional<DcaEffective> dca_effective(const model::DcaParams& p, const costs::CostModel& c,
                                          double leverage, double s) {
    const double x = std::max(leverage, 1.0);
    DcaEffective out;
    StopPlan& plan = out.plan;
    if (p.sl_pct && *p.sl_pct > 0) {
        const double sl = *p.sl_pct;
        if (!std::isfinite(sl)) return std::nullopt;
        auto bound = liquidation_bound(x, c.mmr, s);
        // A manual distance is only flagged when it lies beyond the bound; unlike a margin stop it
        // is not shortened.
        plan.stop = {sl, x * sl, bound && sl / 100 > *bound};
        plan.source = "manual";
    } else if (margin_set(p.stop_margin_pct)) {
        plan.stop = margin_distance(*p.stop_margin_pct, x, c.mmr, s);
        plan.source = "leverage";
        plan.margin_pct = p.stop_margin_pct;
    } else {
        return std::nullopt;
    }
    // Walk a reference ladder: stop at the first rung that would fill only
    // at or beyond the stop of the rungs before it.
    auto ladder = dca::build_ladder(p, 100, s, 1000, 1, c.slippage, 0);
    // k is the number of safety orders kept, as rung 0 is the base order. Long with a distance of
    // 3: an average of 100 stops at 97, so a rung at 98 stays. If that moves the average to 99,
    // the stop is 96.03 and a rung at 96 is dropped with all after it.
    size_t k = ladder.size() - 1;
    const double dist = plan.stop.distance_pct;
    for (size_t i = 1; i < ladder.size(); ++i) {
        const double stop = ladder[i - 1].avg_entry * (1 - s * dist / 100);
        const double price = ladder[i].price;
        if (s > 0 ? stop >= price : price >= stop) {
            k = i - 1;
            break;
        }
    }
    const auto kept = static_cast<uint8_t>(std::min<size_t>(p.max_so, k));
    out.params = p;
    // With slPct now set, these settings read as a manual stop. plan therefore needs the
    // configuration as entered, not the one from effective, to report the margin source.
    out.params.sl_pct = dist;
    out.params.max_so = kept;
    plan.leverage = plan_leverage(x);
    plan.orders_before = p.max_so;
    plan.orders_after = kept;
    return out;
}

std::optional<GridStops> grid_stops(const model::GridParams& p, model::Side side,
                                    std::span<const double> levels, std::span<const int8_t> sides,
                                    double price, double leverage, const costs::CostModel& c) {
    // The empty check also protects the levels.size() - 1 below from wrapping around.
    if (!margin_set(p.stop_margin_pct) || levels.empty() || sides.size() != levels.size())
        return std::nullopt;
    const double x = std::max(leverage, 1.0);
    const double smp = *p.stop_margin_pct;
    const size_t n = levels.size() - 1;
    auto count = [&](int8_t s) {
        return static_cast<double>(std::count(sides.begin(), sides.end(), s));
    };
    GridStops out;
    bool capped = false;
    if (side != model::Side::Short) {
        const double frac = margin_frac(smp, x, c.mmr, 1, capped);
        // A long grid starts with one unit per sell level, bought at the current price; a neutral
        // grid starts flat. Buys then fill from the highest level down, one equal unit each, and
        // move the average.
        double u = side == model::Side::Long ? count(-1) : 0, avg = price;
        for (size_t i = n + 1; i-- > 0;) {
            if (sides[i] != 1) continue;
            if (u > 0 && avg * (1 - frac) >= levels[i]) {
                // Counts levels from the bottom, not orders: stopping at index 2 gives 3, covering
                // levels 0 to 2. The first buy of a flat grid is never dropped, as no position has
                // a stop yet.
                out.drop_lo = i + 1;
                break;
            }
            avg = (avg * u + levels[i]) / (u + 1);
            u += 1;
        }
        out.stop_long = frac;
    }
    if (side != model::Side::Long) {
        const double frac = margin_frac(smp, x, c.mmr, -1, capped);
        double u = side == model::Side::Short ? count(1) : 0, avg = price;
        for (size_t i = 0; i <= n; ++i) {
            if (sides[i] != -1) continue;
            if (u > 0 && levels[i] >= avg * (1 + frac)) {
                // The mirror count from the top: with n = 10, stopping at index 8 gives 3,
                // covering levels 8 to 10.
                out.drop_hi = (n + 1) - i;
                break;
            }
            avg = (avg * u + levels[i]) / (u + 1);
            u += 1;
        }
        out.stop_short = frac;
    }
    return out;
}

std::optional<StopPlan> plan(const model::StrategyConfig& cfg) {
    const auto costs = costs::CostModel::for_market(cfg.market);
    const double x = std::max<double>(cfg.leverage, 1);
    if (const auto* d = cfg.params.dca()) {
        if (cfg.side == model::Side::Neutral) return std::nullopt;
        auto eff = dca_effective(*d, costs, x, cfg.side == model::Side::Long ? 1 : -1);
        if (!eff) return std::nullopt;
        return eff->plan;
    }
    const auto& g = *cfg.params.grid();
    if (!(g.stop_margin_pct && *g.stop_margin_pct > 0)) return std::nullopt;
    // An absolute range has no current price here, so the geometric middle stands for it: 80 to
    // 125 gives 100. A relative range is laid around 100 instead.
    double lower = g.range.lower, upper = g.range.upper, ref = std::sqrt(lower * upper);
    if (g.range.type == model::GridRange::Type::Relative) {
        lower = 100 * (1 - g.range.lower / 100);
        upper = 100 * (1 + g.range.upper / 100);
        ref = 100;
    }
    if (!(lower > 0 && upper > lower && g.n_grids >= 1)) return std::nullopt;
    const std::vector<double> lv = grid::levels(lower, upper, g.n_grids, g.spacing);
    const size_t n = g.n_grids;
    size_t j = 0;
    // The level nearest the reference gets no order; on a tie the lower index wins. Levels below
    // the reference become buys and those above it sells.
    for (size_t k = 1; k <= n; ++k)
        if (std::fabs(lv[k] - ref) < std::fabs(lv[j] - ref)) j = k;
    std::vector<int8_t> sides(n + 1);
    for (size_t k = 0; k <= n; ++k) sides[k] = k == j ? 0 : (ref > lv[k] ? 1 : -1);
    auto gs = grid_stops(g, cfg.side, lv, sides, ref, x, costs);
    if (!gs) return std::nullopt;

    auto side_plan = [&](int8_t s) {
        StopPlanSide sp;
        uint32_t before = 0, dropped = 0;
        for (size_t k = 0; k <= n; ++k) {
            if (sides[k] != s) continue;
            ++before;
            // Must match how grid_stops counts drop_lo from the bottom and drop_hi from the top;
            // with both at 0 no level is dropped.
            if (s == 1 ? k < gs->drop_lo : k >= (n + 1) - gs->drop_hi) ++dropped;
        }
        sp.stop = margin_distance(*g.stop_margin_pct, x, costs.mmr, s);
        sp.orders_before = before;
        sp.orders_after = before - dropped;
        return sp;
    };
    StopPlanSide main = side_plan(cfg.side == model::Side::Short ? -1 : 1);
    StopPlan out;
    out.source = "leverage";
    out.margin_pct = g.stop_margin_pct;
    out.leverage = plan_leverage(x);
    out.stop = main.stop;
    out.orders_before = main.orders_before;
    out.orders_after = main.orders_after;
    if (cfg.side == model::Side::Neutral) out.short_side = side_plan(-1);
    return out;
}

model::StrategyConfig effective(const model::StrategyConfig& cfg) {
    const auto* d = cfg.params.dca();
    if (!d || cfg.side == model::Side::Neutral) return cfg;
    auto eff =
        dca_effective(*d, costs::CostModel::for_market(cfg.market),
                      std::max<double>(cfg.leverage, 1), cfg.side == model::Side::Long ? 1 : -1);
    // Grids and unchanged DCA settings come back as they are; for a grid the stop acts through
    // grid_stops instead.
    if (!eff || eff->params == *d) return cfg;
    model::StrategyConfig out = cfg;
    out.params = model::StrategyParams(eff->params);
    return out;
}

}  // namespace vorlo::bot::strategy::stop_rule
