/*
 * Decides whether a DCA or grid configuration can be accepted and derives figures from it, such as
 * the loss at a stop, the smallest budget and worst-case liquidation prices. validate runs the
 * rules shared by both kinds, then the DCA field ranges on the configuration as set, and only then
 * applies stop_rule::effective and hands the result to validate_dca or validate_grid. Checks
 * return at the first failure, so later ones can rely on what earlier ones established. The
 * budget, order size and stop loss figures also start from the effective configuration, while
 * live_cost_refusal and grid_liq_clear_at take the one they are given.
 */
#include "bot/strategy/manager/validation.h"

#include <algorithm>
#include <cmath>

#include "bot/strategy/grid.h"
#include "bot/strategy/stop_rule.h"
#include "exchange/venue/caps.h"
#include "platform/text.h"

namespace vorlo::bot::strategy::validate {

namespace {

using model::MarketKind;
using model::Side;

// Least notional of a single order, in quote; min_budget_at also uses it as the lower bound of the
// minimum its caller passes.
constexpr double kOrderFloor = 5.0;
constexpr double kSlippage = 0.0002;

// Finite and above 0: NaN and infinities fail every such test.
bool pos(double x) {
    return std::isfinite(x) && x > 0;
}
// In (lo, hi] or (lo, hi); NaN fails.
bool in_open_closed(double x, double lo, double hi) {
    return x > lo && x <= hi;
}
bool in_open(double x, double lo, double hi) {
    return x > lo && x < hi;
}

StrategyError err(const char* code, const char* field) {
    return StrategyError{code, std::string(field), std::nullopt};
}
// A value outside its field's range: the range goes with the refusal, so it
// reads as the bound that was crossed ("0–100"), not only as the field.
StrategyError out_of(const char* code, const char* field, double lo, double hi) {
    return StrategyError{code, std::string(field), range_text(lo, hi)};
}

// A leverage of 0 counts as 1, so the margin sums can divide by the result.
double lev(const model::StrategyConfig& c) {
    return std::max<double>(c.leverage, 1);
}
// Neutral yields 1 as well; dca_fields refuses it before validate_dca asks for a direction.
double dir(const model::StrategyConfig& c) {
    return c.side == Side::Short ? -1 : 1;
}
// Share of the position's value that must remain as margin; grid_worst puts liquidation where the
// equity has shrunk to it.
double mmr_of(const model::StrategyConfig& c) {
    return c.market == MarketKind::Futures ? 0.005 : 0;
}
// Cost as a fraction of notional: 0.12 % on spot, 0.07 % otherwise.
double live_cost(const model::StrategyConfig& c) {
    return c.market == MarketKind::Spot ? 0.0012 : 0.0007;
}

std::string fixed(double v, int decimals) {
    return fixed_text(v, decimals);
}

// Sum of every level but the lowest.
double upper_sum(const std::vector<double>& lv) {
    // Levels 90, 100 and 110 give 210. Callers divide the leveraged budget by this to get the
    // quantity per level, so they need at least two levels.
    double s = 0;
    for (size_t i = 1; i < lv.size(); ++i) s += lv[i];
    return s;
}

double smallest(const dca::Notionals& n) {
    double m = n.base;
    for (double s : n.safety) m = std::min(m, s);
    return m;
}
double total(const dca::Notionals& n) {
    double t = n.base;
    for (double s : n.safety) t += s;
    return t;
}

// The margin stop limit of a side: 80 % of the way to liquidation, in
// percent of margin, rounded down to one decimal; none for a long at 1x.
std::optional<double> stop_margin_limit(Side side, double x) {
    // Neutral passes through both directions and keeps the tighter limit. At 10x a long has r =
    // 0.9 / 0.975 = 0.923, room 0.0769 and a limit of 61.5; a short has r = 1.1 / 1.025 = 1.073
    // and a limit of 58.5, which is also the neutral one.
    std::optional<double> best;
    for (double d : {1.0, -1.0}) {
        if ((d > 0 && side == Side::Short) || (d < 0 && side == Side::Long)) continue;
        const double r = (1 - d / x) / (1 - 0.025 * d);
        const double room = d * (1 - r);
        // A long at 1x has r = 0, so it is skipped and gets no limit.
        if (!(r > 1e-12) || !std::isfinite(room)) continue;
        // Above 40x the room turns negative; clamping it gives a limit of 0, which refuses every
        // positive margin stop. Multiplying by 1000 before the floor and dividing by 10 after it
        // keeps one decimal of a percentage.
        const double limit = std::floor(std::max(room, 0.0) * 0.8 * x * 1000) / 10;
        if (!best || limit < *best) best = limit;
    }
    return best;
}

// Either amount alone selects the fixed form; dca_fields then demands the base order, and the
// safety order when max_so is above 0.
bool fixed_form(const model::DcaParams& p) {
    return p.base_order || p.safety_order;
}

std::optional<StrategyError> common_rules(const model::StrategyConfig& c, uint8_t ceiling) {
    const std::string_view name = trim_ws(c.name);
    // The length is counted in code points after trimming, so 40 characters pass however many
    // bytes they take.
    if (name.empty() || codepoint_count(name) > 40) return err("nameInvalid", "name");
    if (!exchange::caps::strategy_data(c.exchange_id))
        return err("exchangeUnsupported", "exchangeId");
    const std::string& s = c.symbol;
    const bool chars_ok = std::all_of(s.begin(), s.end(), [](char ch) {
        return (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
    });
    // A minimum of 5 leaves at least one character ahead of "USDT"; the suffix alone is refused.
    if (s.size() < 5 || s.size() > 20 || !s.ends_with("USDT") || !chars_ok)
        return err("symbolInvalid", "symbol");
    if (!pos(c.budget)) return err("budgetInvalid", "budget");
    if (c.market == MarketKind::Spot) {
        if (c.side != Side::Long) return err("spotShortRefused", "side");
        if (c.leverage != 1) return err("spotLeverage", "leverage");
    } else {
        if (c.leverage == 0) return err("leverageInvalid", "leverage");
        if (c.leverage > std::max<uint8_t>(ceiling, 1))
            return err("leverageAboveCeiling", "leverage");
    }
    if (c.max_drawdown_pct && !in_open_closed(*c.max_drawdown_pct, 0, 100))
        return out_of("drawdownInvalid", "maxDrawdownPct", 0, 100);
    if (c.start.is_price_cross() && !pos(c.start.price)) return err("startPriceInvalid", "start");
    // 10080 minutes are seven days.
    if (c.restart.cooldown_min > 10080) return out_of("cooldownInvalid", "restart", 0, 10080);
    if (c.restart.max_cycles && *c.restart.max_cycles == 0)
        return err("maxCyclesInvalid", "maxCycles");
    if (const auto& band = c.restart.price_band) {
        if (!pos(band->first) || !pos(band->second) || !(band->first < band->second))
            return err("priceBandInvalid", "priceBand");
    }
    // Both kinds carry these two settings, so they are lifted out here and checked once. When
    // dca() gives nothing the parameters are taken to be a grid's.
    std::optional<uint32_t> duration;
    std::optional<double> stop_margin;
    if (const auto* d = c.params.dca()) {
        duration = d->max_duration_min;
        stop_margin = d->stop_margin_pct;
    } else {
        duration = c.params.grid()->max_duration_min;
        stop_margin = c.params.grid()->stop_margin_pct;
    }
    if (duration && *duration == 0) return err("durationInvalid", "maxDurationMin");
    if (stop_margin && !in_open_closed(*stop_margin, 0, 100))
        return out_of("stopMarginInvalid", "stopMarginPct", 0, 100);
    if (c.market == MarketKind::Futures && stop_margin) {
        // A 10x long passes with 61.5 and is refused at 61.6, with "61.5" as the detail. A long at
        // 1x has no limit to compare with.
        auto limit = stop_margin_limit(c.side, lev(c));
        if (limit && *stop_margin > *limit)
            return StrategyError{"stopMarginPastLiquidation", "stopMarginPct", fixed(*limit, 1)};
    }
    return std::nullopt;
}

}  // namespace

std::string StrategyError::text() const {
    if (!field) return code;
    if (!detail) return err_code(code, *field);
    return err_code(code, *field, *detail);
}

void to_json(Json& j, const StrategyError& v) {
    j = Json::object();
    j["code"] = v.code;
    j["field"] = v.field ? Json(*v.field) : Json(nullptr);
    if (v.detail) j["detail"] = *v.detail;
}

void to_json(Json& j, const SlEstimate& v) {
    j = Json::object();
    j["stopPrice"] = v.stop_price ? Json(*v.stop_price) : Json(nullptr);
    j["avgEntry"] = v.avg_entry ? Json(*v.avg_entry) : Json(nullptr);
    j["lossQuote"] = v.loss_quote;
    j["lossPctOfBudget"] = v.loss_pct_of_budget;
}

double grid_reference(const model::GridParams& p) {
    if (p.range.type == model::GridRange::Type::Relative) return 100;
    // The geometric mean is equally far from both ends as a ratio: 50 and 200 give 100, twice the
    // low and half the high.
    return std::sqrt(p.range.lower * p.range.upper);
}

// A relative range holds percentages down and up from the price: 10 and 20 at a price of 100 give
// a band from 90 to 120. An absolute range ignores the price.
std::optional<GridBand> grid_band(const model::GridParams& p, double price) {
    GridBand b;
    if (p.range.type == model::GridRange::Type::Relative) {
        b.low = price * (1 - p.range.lower / 100);
        b.high = price * (1 + p.range.upper / 100);
    } else {
        b.low = p.range.lower;
        b.high = p.range.upper;
    }
    // The comparisons are negated so that a NaN edge also ends here, before any level is laid.
    if (!(b.low > 0) || !(b.high > b.low) || p.n_grids == 0) return std::nullopt;
    b.levels = grid::levels(b.low, b.high, p.n_grids, p.spacing);
    return b;
}

// Assumes every order on the losing side has filled and solves for the price at which budget plus
// result equals the maintenance margin. Buys stand below the price and sells above it. Long with
// levels 90, 100, 110, price 100, q 10, budget 1000 and mmr 0: cost 900 + 1000, less the budget,
// over 20 units gives 45.
GridWorst grid_worst(Side side, const std::vector<double>& levels, double budget, double price,
                     double q, double mmr) {
    GridWorst out;
    if (levels.empty()) return out;
    size_t j = 0;
    // The level nearest the price carries no order and is left out of the sums. On a tie the
    // strict comparison keeps the earlier one.
    for (size_t k = 1; k < levels.size(); ++k)
        if (std::fabs(levels[k] - price) < std::fabs(levels[j] - price)) j = k;
    double nb = 0, ns = 0, b = 0, s = 0;
    for (size_t k = 0; k < levels.size(); ++k) {
        if (k == j) continue;
        if (levels[k] < price) {
            nb += 1;
            b += levels[k];
        } else {
            ns += 1;
            s += levels[k];
        }
    }
    // A result at or below zero means the budget outlasts a fall to zero, so there is no
    // liquidation price to report.
    auto keep = [](double v) -> std::optional<double> {
        if (v > 1e-12) return v;
        return std::nullopt;
    };
    if (side == Side::Long) {
        // A long already holds q for each sell level above, bought at the current price, and adds
        // q at each level below; the short branch mirrors this.
        const double qty = (nb + ns) * q;
        if (qty > 0) out.below = keep((q * b + price * ns * q - budget) / ((1 - mmr) * qty));
    } else if (side == Side::Short) {
        const double qty = (nb + ns) * q;
        if (qty > 0) out.above = keep((q * s + price * nb * q + budget) / ((1 + mmr) * qty));
    } else {
        // A neutral grid starts without a position, so each side is judged alone against the full
        // budget. The tests avoid dividing by zero when a side has no levels.
        if (nb * q != 0) out.below = keep((q * b - budget) / ((1 - mmr) * nb * q));
        if (ns * q != 0) out.above = keep((q * s + budget) / ((1 + mmr) * ns * q));
    }
    return out;
}

bool grid_liq_clear_at(const model::StrategyConfig& cfg, const model::GridParams& p, double price) {
    auto band = grid_band(p, price);
    // Without a band there is nothing to compare; validate_grid has refused such a range before it
    // calls this.
    if (!band) return true;
    // The same quantity at each level, chosen so that the levels above the lowest add up to the
    // leveraged budget.
    const double q = lev(cfg) * cfg.budget / upper_sum(band->levels);
    auto worst = grid_worst(cfg.side, band->levels, cfg.budget, price, q, mmr_of(cfg));
    double band_low = band->low, band_high = band->high;
    // The stop must be reached before liquidation, so the band grows by its distance: a low of 90
    // with a 10 % stop demands a liquidation price below 81.
    if (p.stop_out_pct && *p.stop_out_pct > 0) {
        const double s = *p.stop_out_pct;
        band_low = (1 - s / 100) * band->low;
        // validate_grid admits trailing up only for a long, for which grid_worst gives no upper
        // liquidation price.
        if (!p.trailing_up) band_high = (1 + s / 100) * band->high;
    }
    return (!worst.below || *worst.below < band_low) && (!worst.above || *worst.above > band_high);
}

std::optional<std::string> sl_refusal(const std::vector<dca::LadderRung>& rungs, double sl_pct,
                                      double d) {
    // Turns an average entry into its stop price: 10 % gives a factor of 0.9 for a long and 1.1
    // for a short.
    const double k = 1 - d * sl_pct / 100;
    // With the orders up to rung i filled, the stop must still lie beyond the next order, or it
    // would close the position first. For a long with an average of 100 and a 10 % stop, a next
    // rung at 92 is fine, but one at 88 is refused.
    for (size_t i = 0; i + 1 < rungs.size(); ++i) {
        const double stop = rungs[i].avg_entry * k;
        const double next = rungs[i + 1].price;
        if (d > 0 ? stop >= next : next >= stop) return "slInsideLadder";
    }
    // Keeps half a percent between stop and liquidation: a long's stop at 90 is refused with
    // liquidation at 89.6, since 89.6 × 1.005 = 90.05.
    for (const auto& r : rungs) {
        if (!r.liq_price) continue;
        const double stop = r.avg_entry * k;
        if (d > 0 ? 1.005 * *r.liq_price >= stop : stop >= 0.995 * *r.liq_price)
            return "slBeyondLiquidation";
    }
    return std::nullopt;
}

namespace {

// Rules 1 to 15: each field alone, in its own range.
std::optional<StrategyError> dca_fields(const model::StrategyConfig& c, const model::DcaParams& p) {
    if (c.side == Side::Neutral) return err("neutralDcaRefused", "side");
    const bool fixed = fixed_form(p);
    const bool weight = p.base_weight || p.safety_weight;
    // Equal flags mean that both forms were given or neither; exactly one is required.
    if (fixed == weight) return err("orderFormExclusive", "baseOrder");
    if (fixed) {
        if (!p.base_order || !pos(*p.base_order)) return err("baseOrderInvalid", "baseOrder");
        if (p.max_so > 0 && (!p.safety_order || !pos(*p.safety_order)))
            return err("safetyOrderInvalid", "safetyOrder");
    } else {
        // A single weight is enough for this form, so only the weights that are present are
        // tested.
        if (p.base_weight && !pos(*p.base_weight)) return err("weightInvalid", "baseWeight");
        if (p.safety_weight && !pos(*p.safety_weight)) return err("weightInvalid", "safetyWeight");
    }
    if (p.max_so > 25) return out_of("maxSoAboveCap", "maxSo", 0, 25);
    if (p.max_so > 0 && !in_open(p.so_step_pct, 0, 100))
        return out_of("soStepInvalid", "soStepPct", 0, 100);
    // Written as a negated range so that NaN is refused; the plain opposite comparisons would let
    // it through.
    if (!(p.step_scale >= 1 && p.step_scale <= 10))
        return out_of("stepScaleInvalid", "stepScale", 1, 10);
    if (!(p.volume_scale >= 1 && p.volume_scale <= 10))
        return out_of("volumeScaleInvalid", "volumeScale", 1, 10);
    // A take profit of 100 % would need a short's price to fall to zero, so only a long may use
    // it.
    if (!in_open_closed(p.tp_pct, 0, 100) || (c.side == Side::Short && p.tp_pct == 100))
        return out_of("tpInvalid", "tpPct", 0, 100);
    // A hair below 0.18 and 0.44, so that those exact percentages pass despite rounding.
    const double tp_floor = c.market == MarketKind::Futures ? 0.179999999 : 0.439999999;
    if (p.tp_pct < tp_floor) return err("tpBelowFees", "tpPct");
    if (p.trailing_pct && !in_open(*p.trailing_pct, 0, 50))
        return out_of("trailingInvalid", "trailingPct", 0, 50);
    if (p.trailing_pct && !(*p.trailing_pct < p.tp_pct))
        return err("trailingAboveTp", "trailingPct");
    if (p.sl_pct && !in_open(*p.sl_pct, 0, 100)) return out_of("slInvalid", "slPct", 0, 100);
    return std::nullopt;
}

}  // namespace

std::optional<StrategyError> validate_dca(const model::StrategyConfig& c,
                                          const model::DcaParams& p) {
    // The field ranges are checked here too, since this function can be called without validate
    // and the ladder sums below rely on them.
    if (auto e = dca_fields(c, p)) return e;
    const bool fixed = fixed_form(p);
    const double d = dir(c);
    // Only a long's ladder runs downwards, where a deviation of 100 % or more would put an order
    // at zero or below.
    if (d > 0) {
        auto dev = dca::deviations(p);
        if (!dev.empty() && dev.back() >= 100) return err("ladderBelowZero", "soStepPct");
    }
    const double x = lev(c);
    const auto notionals = dca::ladder_notionals(p, c.budget, x, 1);
    // Dividing by the leverage turns notional into margin: 500 at 5x uses a budget of 100 exactly,
    // and the tiny factor keeps rounding from refusing that.
    if (total(notionals) / x > c.budget * 1.000000001) return err("ladderExceedsBudget", "budget");
    const double low = smallest(notionals);
    if (low < kOrderFloor) {
        // Names the setting to change: the budget when sizes come from weights, otherwise
        // whichever fixed amount is the smaller.
        const char* field =
            !fixed ? "budget" : (low < notionals.base ? "safetyOrder" : "baseOrder");
        return err("budgetBelowMinNotional", field);
    }
    // No market price is passed in, so the ladder is laid at a nominal 100.
    const auto rungs = dca::build_ladder(p, 100, d, c.budget, x, kSlippage, mmr_of(c));
    // True when liquidation comes before the price or within half a percent of it. For a long with
    // liquidation at 95, an order at 95.4 is already too close, since 95 × 1.005 = 95.475.
    auto beyond = [d](double liq, double price) {
        return d > 0 ? 1.005 * liq >= price : price >= 0.995 * liq;
    };
    // The last rung has no successor, so its liquidation price is held against its own price; the
    // loop after it holds each earlier rung's against the next order, which must fill first.
    if (!rungs.empty() && rungs.back().liq_price &&
        beyond(*rungs.back().liq_price, rungs.back().price))
        return err("ladderBeyondLiquidation", "maxSo");
    for (size_t i = 0; i + 1 < rungs.size(); ++i)
        if (rungs[i].liq_price && beyond(*rungs[i].liq_price, rungs[i + 1].price))
            return err("ladderBeyondLiquidation", "maxSo");
    if (p.sl_pct) {
        if (auto code = sl_refusal(rungs, *p.sl_pct, d))
            return StrategyError{*code, std::string("slPct"), std::nullopt};
    }
    return std::nullopt;
}

std::optional<StrategyError> validate_grid(const model::StrategyConfig& c,
                                           const model::GridParams& p) {
    if (p.n_grids < 2 || p.n_grids > 100) return out_of("gridLevelsInvalid", "nGrids", 2, 100);
    const bool relative = p.range.type == model::GridRange::Type::Relative;
    if (relative) {
        if (!in_open(p.range.lower, 0, 100) || !in_open_closed(p.range.upper, 0, 1000))
            return err("gridRangeInvalid", "range");
    } else if (!pos(p.range.lower) || !pos(p.range.upper) || !(p.range.lower < p.range.upper)) {
        return err("gridRangeInvalid", "range");
    }
    if (p.stop_out_pct && !in_open_closed(*p.stop_out_pct, 0, 50))
        return out_of("stopOutInvalid", "stopOutPct", 0, 50);
    if (p.trailing_up && c.side != Side::Long) return err("trailingUpLongOnly", "trailingUp");
    if (p.take_profit_pct && !pos(*p.take_profit_pct)) return err("gridTpInvalid", "takeProfitPct");
    // A relative range's upper value is a percentage and cannot be compared with a limit price.
    if (!relative && p.trail_up_limit && !(*p.trail_up_limit > p.range.upper))
        return err("trailLimitInvalid", "trailUpLimit");
    const double ref = grid_reference(p);
    auto band = grid_band(p, ref);
    if (!band) return err("gridRangeInvalid", "range");
    const auto& lv = band->levels;
    const double u = c.market == MarketKind::Spot ? 0.002 : 0.0004;
    double min_net = INFINITY;
    // The narrowest step decides, as a percentage left after costs. The test below thus asks for a
    // gross step of 0.42 % on spot (0.2 cost plus 0.22 net) and 0.1 % on futures (0.04 plus 0.06).
    for (size_t i = 0; i + 1 < lv.size(); ++i)
        min_net = std::min(min_net, (lv[i + 1] / lv[i] - 1 - u) * 100);
    if (!(min_net >= (u + 0.0002) * 100 - 1e-9)) return err("gridStepBelowFees", "nGrids");
    const double q = c.budget * lev(c) / upper_sum(lv);
    // Each level has the same quantity, so the lowest price gives the smallest order.
    if (!(q * lv[0] >= kOrderFloor)) return err("budgetBelowMinNotional", "budget");
    if (!grid_liq_clear_at(c, p, ref)) return err("gridLiqInsideBand", "leverage");
    if (auto plan = stop_rule::plan(c)) {
        // A side that had no orders to begin with does not count as dropped.
        auto drops_all = [](uint32_t before, uint32_t after) { return before > 0 && after == 0; };
        if (drops_all(plan->orders_before, plan->orders_after) ||
            (plan->short_side &&
             drops_all(plan->short_side->orders_before, plan->short_side->orders_after)))
            return err("gridStopDropsAllLevels", "stopMarginPct");
    }
    return std::nullopt;
}

std::optional<StrategyError> validate(const model::StrategyConfig& cfg, uint8_t ceiling) {
    // Runs first so that the stop rule and the kind rules receive a budget, leverage and margin
    // stop already in range.
    if (auto e = common_rules(cfg, ceiling)) return e;
    // Every field as the user set it, whatever the stop makes of the ladder:
    // a step out of range is refused even when the stop leaves no order it
    // would place.
    if (const auto* d = cfg.params.dca())
        if (auto e = dca_fields(cfg, *d)) return e;
    const model::StrategyConfig eff = stop_rule::effective(cfg);
    if (const auto* d = eff.params.dca()) {
        if (auto e = validate_dca(eff, *d)) return e;
        // A stop that lies before the first safety order leaves a base order
        // alone with the whole ladder's budget: said, as a grid's is.
        if (auto plan = stop_rule::plan(cfg);
            plan && plan->orders_before > 0 && plan->orders_after == 0)
            return err("dcaStopDropsAllSafetyOrders",
                       plan->source == "manual" ? "slPct" : "stopMarginPct");
        return std::nullopt;
    }
    return validate_grid(eff, *eff.params.grid());
}

std::optional<SlEstimate> sl_estimate(const model::StrategyConfig& cfg,
                                      std::optional<double> price) {
    const model::StrategyConfig eff = stop_rule::effective(cfg);
    const auto* p = eff.params.dca();
    if (!p || !p->sl_pct || !pos(*p->sl_pct)) return std::nullopt;
    const double sl = *p->sl_pct;
    const double x = lev(eff);
    // The whole ladder counts as filled, with or without a price; the price only adds the average
    // entry and the stop.
    const double t = total(dca::ladder_notionals(*p, eff.budget, x, 1));
    SlEstimate out;
    if (price && pos(*price)) {
        const double d = dir(eff);
        auto rungs = dca::build_ladder(*p, *price, d, eff.budget, x, kSlippage, mmr_of(eff));
        if (!rungs.empty()) {
            // The last rung's average is the entry with every order filled.
            out.avg_entry = rungs.back().avg_entry;
            out.stop_price = *out.avg_entry * (1 - d * sl / 100);
        }
    }
    // On futures, a total of 1000 with a 5 % stop costs 0.7 + 50 = 50.7, which is 25.35 % of a
    // budget of 200.
    out.loss_quote = live_cost(eff) * t + sl * t / 100;
    out.loss_pct_of_budget = eff.budget > 0 ? out.loss_quote / eff.budget * 100 : 0;
    return out;
}

std::optional<double> min_budget_at(const model::StrategyConfig& cfg, double min_notional) {
    const model::StrategyConfig eff = stop_rule::effective(cfg);
    const double floor =
        std::isfinite(min_notional) ? std::max(min_notional, kOrderFloor) : kOrderFloor;
    const double x = lev(eff);
    // Stays NaN when no branch finds a budget, and the final pos test turns that into no result.
    double budget = NAN;
    if (const auto* g = eff.params.grid()) {
        auto band = grid_band(*g, 100);
        if (!band) return std::nullopt;
        // Sizes the grid for a trial budget of 1000 and scales it linearly: a smallest order of 50
        // and a floor of 5 give 5 × 1000 / 50 = 100.
        const double u = x * 1000 / upper_sum(band->levels);
        if (pos(u * band->levels[0])) budget = floor * 1000 / (u * band->levels[0]);
    } else {
        const auto& p = *eff.params.dca();
        if (fixed_form(p)) {
            const auto n = dca::ladder_notionals(p, eff.budget, x, 1);
            // For fixed amounts the answer is the margin the ladder takes up; if the smallest
            // order misses the floor, there is no answer.
            if (smallest(n) >= floor) budget = total(n) / x;
        } else {
            const double h = smallest(dca::ladder_notionals(p, 1000, x, 1));
            if (pos(h)) budget = floor * 1000 / h;
        }
    }
    if (!pos(budget)) return std::nullopt;
    // Rounded up, since a cent too little would miss the floor: 12.341 becomes 12.35.
    return std::ceil(budget * 100) / 100;
}

double smallest_order_notional(const model::StrategyConfig& cfg) {
    const model::StrategyConfig eff = stop_rule::effective(cfg);
    const double x = lev(eff);
    if (const auto* g = eff.params.grid()) {
        auto band = grid_band(*g, grid_reference(*g));
        if (!band) return 0;
        return eff.budget * x / upper_sum(band->levels) * band->levels[0];
    }
    return smallest(dca::ladder_notionals(*eff.params.dca(), eff.budget, x, 1));
}

std::optional<std::string> live_cost_refusal(const model::StrategyConfig& cfg) {
    const double c = live_cost(cfg);
    if (const auto* p = cfg.params.dca()) {
        // Asks for four times the cost of a fill: 0.48 % on spot, 0.28 % on futures. The small
        // tolerance lets the exact value pass.
        const double min = 4 * c * 100;
        if (p->tp_pct < min - 1e-9)
            return err_code("liveTpBelowTakerFees", fixed(p->tp_pct, 2), fixed(min, 2));
        return std::nullopt;
    }
    const auto& g = *cfg.params.grid();
    auto band = grid_band(g, grid_reference(g));
    if (!band) return std::nullopt;
    double f = INFINITY;
    const auto& lv = band->levels;
    for (size_t i = 0; i + 1 < lv.size(); ++i) f = std::min(f, (lv[i + 1] / lv[i] - 1) * 100);
    const double gap = 2 * c * 100;
    // What a step leaves after buying and selling must at least equal that cost again. On futures
    // a 0.25 % step leaves 0.11 against 0.14 and is refused.
    if (f - gap < gap - 1e-9)
        return err_code("liveGridStepBelowTakerFees", fixed(f - gap, 3), fixed(gap, 2));
    return std::nullopt;
}

}  // namespace vorlo::bot::strategy::validate
