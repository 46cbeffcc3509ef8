#include "bot/strategy/manager/preview.h"

#include <algorithm>
#include <cmath>

#include "bot/strategy/grid.h"

namespace vorlo::bot::strategy::validate {

namespace {

using model::MarketKind;
using model::Side;

constexpr double kSlippage = 0.0002;

template <class T>
Json opt(const std::optional<T>& v) {
    return v ? Json(*v) : Json(nullptr);
}

double lev(const model::StrategyConfig& c) {
    return std::max<double>(c.leverage, 1);
}
double dir(const model::StrategyConfig& c) {
    return c.side == Side::Short ? -1 : 1;
}
bool dd_set(const model::StrategyConfig& c) {
    return c.max_drawdown_pct && *c.max_drawdown_pct > 0;
}

DcaPreview dca_part(const model::StrategyConfig& eff, const model::DcaParams& p, double price,
                    const costs::CostModel& k, PreviewDto& dto) {
    DcaPreview out;
    const double d = dir(eff), x = lev(eff);
    out.rungs = dca::build_ladder(p, price, d, eff.budget, x, kSlippage, k.mmr);
    const auto n = dca::ladder_notionals(p, eff.budget, x, 1);
    out.total_notional = n.base;
    for (double s : n.safety) out.total_notional += s;
    dto.required_capital = out.total_notional / x;
    if (!out.rungs.empty()) {
        const auto& last = out.rungs.back();
        out.liq_price = last.liq_price;
        if (p.max_so > 0) {
            out.last_so_price = last.price;
            if (last.liq_price)
                out.liq_distance_pct = std::fabs(*last.liq_price / last.price - 1) * 100;
        }
    }
    out.sl_estimate = sl_estimate(eff, price);
    auto consider = [&out](const char* basis, double value) {
        if (!out.worst_loss_quote || value < *out.worst_loss_quote) {
            out.worst_loss_quote = value;
            out.worst_loss_basis = basis;
        }
    };
    if (p.sl_pct && out.sl_estimate) {
        const double sl = *p.sl_pct;
        const bool past_liq = std::any_of(out.rungs.begin(), out.rungs.end(), [&](const auto& r) {
            if (!r.liq_price) return false;
            return d > 0 ? 1.005 * *r.liq_price >= r.avg_entry * (1 - sl / 100)
                         : r.avg_entry * (1 + sl / 100) >= 0.995 * *r.liq_price;
        });
        if (!past_liq) consider("sl", out.sl_estimate->loss_quote);
    }
    if (dd_set(eff))
        consider("ddStop", *eff.max_drawdown_pct / 100 * eff.budget +
                               (k.taker + k.slippage) * out.total_notional);
    if (!out.rungs.empty() && out.rungs.back().liq_price) consider("liq", out.total_notional / x);
    if (!p.sl_pct) dto.warnings.push_back(dd_set(eff) ? "ddStopOnly" : "noStopLoss");
    out.suggested_sl_pct = suggested_sl_pct(eff);
    auto dev = dca::deviations(p);
    out.max_coverage_pct = dev.empty() ? 0 : dev.back();
    const double round_trip = (k.maker + k.taker + k.slippage) * 100;
    out.min_tp_pct = 2 * round_trip;
    out.tp_net_pct = p.tp_pct - round_trip;
    out.tp_net_live_pct = p.tp_pct - 2 * (k.taker + k.slippage) * 100;
    out.live_min_tp_pct = 4 * (k.taker + k.slippage) * 100;
    return out;
}

GridPreview grid_part(const model::StrategyConfig& eff, const model::GridParams& p, double price,
                      const costs::CostModel& k, PreviewDto& dto) {
    GridPreview out;
    if (p.range.type == model::GridRange::Type::Relative) {
        out.lower = price * (1 - p.range.lower / 100);
        out.upper = price * (1 + p.range.upper / 100);
    } else {
        out.lower = p.range.lower;
        out.upper = p.range.upper;
    }
    const uint64_t n = std::max<uint64_t>(p.n_grids, 1);
    const std::vector<double> lv = grid::levels(out.lower, out.upper, n, p.spacing);
    double sum = 0;
    for (size_t i = 1; i < lv.size(); ++i) sum += lv[i];
    out.qty_per_level = eff.budget * lev(eff) / sum;
    size_t j = 0;
    for (size_t i = 1; i < lv.size(); ++i)
        if (std::fabs(lv[i] - price) < std::fabs(lv[j] - price)) j = i;
    for (size_t i = 0; i < lv.size(); ++i) {
        GridLevelRow row;
        row.index = static_cast<uint16_t>(i);
        row.price = lv[i];
        if (i == j) {
            row.side = "none";
        } else if (lv[i] < price) {
            row.side = "buy";
            ++out.buy_orders;
        } else {
            row.side = "sell";
            ++out.sell_orders;
        }
        row.qty = out.qty_per_level;
        row.notional = row.qty * row.price;
        out.levels.push_back(std::move(row));
    }
    double gmin = INFINITY, gmax = -INFINITY;
    for (size_t i = 0; i + 1 < lv.size(); ++i) {
        const double g = (lv[i + 1] / lv[i] - 1) * 100;
        gmin = std::min(gmin, g);
        gmax = std::max(gmax, g);
    }
    out.profit_per_grid_min_pct = gmin - 2 * k.maker * 100;
    out.profit_per_grid_max_pct = gmax - 2 * k.maker * 100;
    out.min_net_per_grid_pct = (2 * k.maker + 0.0002) * 100;
    if (eff.side == Side::Long) out.initial_base_qty = out.sell_orders * out.qty_per_level;
    if (eff.side == Side::Short) out.initial_base_qty = out.buy_orders * out.qty_per_level;
    out.initial_quote = price * out.initial_base_qty;
    const bool stop_out = p.stop_out_pct && *p.stop_out_pct > 0;
    if (stop_out) {
        out.stop_lower = (1 - *p.stop_out_pct / 100) * out.lower;
        if (!p.trailing_up) out.stop_upper = (1 + *p.stop_out_pct / 100) * out.upper;
    }
    auto worst = grid_worst(eff.side, lv, eff.budget, price, out.qty_per_level, k.mmr);
    out.liq_price_bottom = worst.below;
    out.liq_price_top = worst.above;
    out.live_min_net_per_grid_pct = 2 * (k.taker + k.slippage) * 100;
    out.profit_per_grid_live_min_pct = gmin - out.live_min_net_per_grid_pct;
    out.profit_per_grid_live_max_pct = gmax - out.live_min_net_per_grid_pct;
    const bool margin_stop = p.stop_margin_pct && *p.stop_margin_pct > 0;
    if (!stop_out && !margin_stop) dto.warnings.push_back(dd_set(eff) ? "ddStopOnly" : "noStopOut");
    if (p.range.type == model::GridRange::Type::Relative) {
        if (p.trailing_up && p.trail_up_limit && out.upper >= *p.trail_up_limit)
            dto.warnings.push_back("trailLimitInsideRange");
    } else if (!grid_liq_clear_at(eff, p, price)) {
        dto.warnings.push_back("gridLiqInsideBandNow");
    }
    dto.required_capital = eff.budget;
    return out;
}

}  // namespace

std::optional<double> suggested_sl_pct(const model::StrategyConfig& eff) {
    const auto* p = eff.params.dca();
    if (!p) return std::nullopt;
    const double d = dir(eff);
    const auto k = costs::CostModel::for_market(eff.market);
    const auto rungs =
        dca::build_ladder(*p, 100, d, std::max(eff.budget, 1.0), lev(eff), kSlippage, k.mmr);
    auto dev = dca::deviations(*p);
    double s = dev.empty() ? 5 : std::round(dev.back() + 5);
    if (!(s >= 1)) s = 1;
    if (s > 90) s = 90;
    const int start = static_cast<int>(s);
    for (int pct = start; pct >= 1; --pct)
        if (!sl_refusal(rungs, pct, d)) return pct;
    for (int pct = start + 1; pct <= 99; ++pct)
        if (!sl_refusal(rungs, pct, d)) return pct;
    return std::nullopt;
}

PreviewDto preview(const model::StrategyConfig& cfg, uint8_t ceiling, double price) {
    PreviewDto dto;
    dto.kind = cfg.kind();
    dto.reference_price = price;
    dto.error = validate(cfg, ceiling);
    const model::StrategyConfig eff = stop_rule::effective(cfg);
    dto.costs = costs::CostModel::for_market(eff.market);
    if (eff.leverage > 1) dto.warnings.push_back("leveraged");
    if (!eff.max_drawdown_pct) dto.warnings.push_back("noDrawdownStop");
    if (const auto* d = eff.params.dca())
        dto.dca = dca_part(eff, *d, price, dto.costs, dto);
    else
        dto.grid = grid_part(eff, *eff.params.grid(), price, dto.costs, dto);
    dto.min_budget = min_budget_at(eff, 5.0);
    dto.live_cost_error = live_cost_refusal(eff);
    dto.stop_plan = stop_rule::plan(cfg);
    return dto;
}

void to_json(Json& j, const DcaPreview& v) {
    j = Json::object();
    j["rungs"] = v.rungs;
    j["lastSoPrice"] = opt(v.last_so_price);
    j["maxCoveragePct"] = v.max_coverage_pct;
    j["liqPrice"] = opt(v.liq_price);
    j["liqDistancePct"] = opt(v.liq_distance_pct);
    j["totalNotional"] = v.total_notional;
    j["worstLossQuote"] = opt(v.worst_loss_quote);
    j["worstLossBasis"] = v.worst_loss_basis;
    j["suggestedSlPct"] = opt(v.suggested_sl_pct);
    j["minTpPct"] = v.min_tp_pct;
    j["tpNetPct"] = v.tp_net_pct;
    j["slEstimate"] = opt(v.sl_estimate);
    j["tpNetLivePct"] = v.tp_net_live_pct;
    j["liveMinTpPct"] = v.live_min_tp_pct;
}

void to_json(Json& j, const GridLevelRow& v) {
    j = Json::object();
    j["index"] = v.index;
    j["price"] = v.price;
    j["side"] = v.side;
    j["qty"] = v.qty;
    j["notional"] = v.notional;
}

void to_json(Json& j, const GridPreview& v) {
    j = Json::object();
    j["lower"] = v.lower;
    j["upper"] = v.upper;
    j["levels"] = v.levels;
    j["qtyPerLevel"] = v.qty_per_level;
    j["profitPerGridMinPct"] = v.profit_per_grid_min_pct;
    j["profitPerGridMaxPct"] = v.profit_per_grid_max_pct;
    j["minNetPerGridPct"] = v.min_net_per_grid_pct;
    j["buyOrders"] = v.buy_orders;
    j["sellOrders"] = v.sell_orders;
    j["initialBaseQty"] = v.initial_base_qty;
    j["initialQuote"] = v.initial_quote;
    j["stopLower"] = opt(v.stop_lower);
    j["stopUpper"] = opt(v.stop_upper);
    j["liqPriceBottom"] = opt(v.liq_price_bottom);
    j["liqPriceTop"] = opt(v.liq_price_top);
    j["profitPerGridLiveMinPct"] = v.profit_per_grid_live_min_pct;
    j["profitPerGridLiveMaxPct"] = v.profit_per_grid_live_max_pct;
    j["liveMinNetPerGridPct"] = v.live_min_net_per_grid_pct;
}

void to_json(Json& j, const PreviewDto& v) {
    j = Json::object();
    j["kind"] = model::text(v.kind);
    j["referencePrice"] = v.reference_price;
    j["requiredCapital"] = v.required_capital;
    j["minBudget"] = opt(v.min_budget);
    j["costs"] = v.costs;
    j["dca"] = opt(v.dca);
    j["grid"] = opt(v.grid);
    j["warnings"] = v.warnings;
    j["error"] = opt(v.error);
    j["liveCostError"] = opt(v.live_cost_error);
    j["stopPlan"] = opt(v.stop_plan);
}

}  // namespace vorlo::bot::strategy::validate
