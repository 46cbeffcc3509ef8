/*
 * Builds a list of named closures, each of which runs one backtest scenario when called and
 * returns its outcome as text. The scenarios share one lazily built series of bars with funding
 * attached, and start from small builders that fill in common settings, which each scenario then
 * adjusts. Single backtests go through one helper that serializes the result or passes on the
 * error, while the last scenario calls the robustness checks directly. Any change to the shared
 * bars or builders can therefore change the text of many scenarios at once.
 */
#pragma once
// Backtests whose result bytes are pinned: DCA and grid settings of every
// kind over minute bars with funding, long enough for the equity curve to be
// thinned and for one run to close more cycles than the result keeps rows,
// and the multi-start and held-aside checks over them. Each case gives the
// compact texts of what it ran.
#include <functional>
#include <string>
#include <vector>

#include "bot/strategy/backtest/run.h"
#include "bot/strategy/model/json_text.h"
#include "bot/strategy/robust.h"
#include "walk_bars.h"

namespace vorlo::bot::strategy::testing {

struct PinnedRun {
    std::string name;
    // Runs the backtest on each call and keeps nothing between calls, so building the list costs
    // little beyond the shared bars.
    std::function<std::string()> text;
};

// Built on the first call and kept until the program ends, so the reference returned can be held
// by closures that run later.
inline const std::vector<model::Bar>& pinned_minutes() {
    static const std::vector<model::Bar> bars = [] {
        auto b = price_walk(60'000, kJan2024, 60'000, 0.0015, 11);
        std::vector<std::pair<uint64_t, double>> rates;
        // Steps of 8 hours move the hour number by 1 modulo 7, so the rate climbs by 0.0001 a step
        // from -0.0002 to 0.0004 and then wraps, giving both signs and zero. The modulo 5 test
        // leaves out one time in five, so the series also has gaps.
        for (uint64_t t = kJan2024; t < b.back().close_ms; t += 8 * kHour)
            if ((t / kHour) % 5 != 0)
                rates.emplace_back(t, 0.0001 * double(t / kHour % 7) - 0.0002);
        backtest::attach_funding(b, rates, std::nullopt);
        return b;
    }();
    return bars;
}

// Leaves params unset: each case must assign its DCA or grid settings before running.
inline model::StrategyConfig pinned_base(model::Side side) {
    model::StrategyConfig c;
    c.name = "Pinned";
    c.exchange_id = "binance";
    c.market = model::MarketKind::Futures;
    c.symbol = "BTCUSDT";
    c.side = side;
    c.budget = 1000;
    c.leverage = 3;
    c.restart.after_liquidation = true;
    return c;
}

inline model::DcaParams pinned_ladder(double tp) {
    model::DcaParams p;
    p.base_weight = 1;
    p.safety_weight = 1;
    p.max_so = 6;
    p.so_step_pct = 1.2;
    p.step_scale = 1.3;
    p.volume_scale = 1.4;
    p.tp_pct = tp;
    return p;
}

inline model::GridParams pinned_grid(uint16_t levels, model::Spacing spacing) {
    model::GridParams g;
    g.range = model::GridRange::relative(6, 6);
    g.n_grids = levels;
    g.spacing = spacing;
    return g;
}

// An error comes back as the text itself, so a run that starts to fail shows up as a changed text
// rather than a crash.
inline std::string pinned_result(const model::StrategyConfig& cfg,
                                 const std::vector<model::Bar>& bars,
                                 const std::optional<backtest::OrderRules>& rules = std::nullopt) {
    auto r = backtest::run_with(cfg, bars, rules);
    return r ? model::compact_text(Json(*r)) : r.error();
}

inline std::vector<PinnedRun> pinned_runs() {
    using model::Side;
    using model::Spacing;
    std::vector<PinnedRun> out;
    // The closures outlive this function, but capturing this reference binds them to the static
    // vector, not to a local.
    const auto& bars = pinned_minutes();
    out.push_back({"dcaLongStopsAndDrawdown", [&bars] {
                       auto c = pinned_base(Side::Long);
                       auto p = pinned_ladder(1.5);
                       p.stop_margin_pct = 30;
                       // The assignment copies p, so its fields have to be set before this line.
                       c.params = p;
                       c.max_drawdown_pct = 40;
                       return pinned_result(c, bars, backtest::OrderRules{0.001, 0.001, 5});
                   }});
    out.push_back({"dcaShortTrailingStopLossCooldown", [&bars] {
                       auto c = pinned_base(Side::Short);
                       auto p = pinned_ladder(1.0);
                       p.trailing_pct = 0.3;
                       p.sl_pct = 8;
                       p.max_duration_min = 4000;
                       c.params = p;
                       c.restart.cooldown_min = 45;
                       return pinned_result(c, bars);
                   }});
    out.push_back({"dcaManyCyclesOnSpot", [&bars] {
                       auto c = pinned_base(Side::Long);
                       c.market = model::MarketKind::Spot;
                       c.leverage = 1;
                       // A target of 0.01 percent is reached by tiny moves, which is what makes
                       // cycles close in large numbers.
                       c.params = pinned_ladder(0.01);
                       return pinned_result(c, bars);
                   }});
    out.push_back({"dcaLiquidationsRestart", [&bars] {
                       auto c = pinned_base(Side::Long);
                       // At 25 times leverage a move of 4% (1/25) equals the whole margin. The
                       // base settings turn on restarting after liquidation, so the run can go on
                       // past the first one.
                       c.leverage = 25;
                       c.params = pinned_ladder(0.8);
                       return pinned_result(c, bars);
                   }});
    out.push_back({"gridNeutralGeomStops", [&bars] {
                       auto c = pinned_base(Side::Neutral);
                       auto g = pinned_grid(40, Spacing::Geom);
                       g.stop_out_pct = 12;
                       g.max_duration_min = 3000;
                       c.params = g;
                       return pinned_result(c, bars);
                   }});
    out.push_back({"gridLongArithTrailingUpTakeProfit", [&bars] {
                       auto c = pinned_base(Side::Long);
                       auto g = pinned_grid(25, Spacing::Arith);
                       g.trailing_up = true;
                       g.stop_out_pct = 4;
                       g.take_profit_pct = 3;
                       c.params = g;
                       c.max_drawdown_pct = 30;
                       return pinned_result(c, bars, backtest::OrderRules{0.001, 0.001, 5});
                   }});
    out.push_back({"gridShortManyLevels", [&bars] {
                       auto c = pinned_base(Side::Short);
                       // Split evenly over 300 levels, 20,000 is about 67 each before leverage;
                       // the base budget of 1000 would be about 3.
                       c.budget = 20'000;
                       auto g = pinned_grid(300, Spacing::Geom);
                       g.max_duration_min = 6000;
                       c.params = g;
                       return pinned_result(c, bars);
                   }});
    out.push_back({"shortHistoryKeepsEverySample", [&bars] {
                       auto c = pinned_base(Side::Neutral);
                       c.params = pinned_grid(20, Spacing::Geom);
                       // Copies the first 480 minutes, or 8 hours, into a temporary vector that
                       // lives until the call returns.
                       return pinned_result(c, {bars.begin(), bars.begin() + 480});
                   }});
    out.push_back({"multiStartAndHeldAside", [&bars] {
                       auto c = pinned_base(Side::Long);
                       auto p = pinned_ladder(1.2);
                       p.stop_margin_pct = 25;
                       c.params = p;
                       auto starts = robust::run_multi_start(c, bars, std::nullopt, 6, 3);
                       std::string text = starts ? model::compact_text(Json(*starts)) : "failed";
                       // A failed check adds nothing here, so the text then ends after the
                       // multi-start part. On success the tuning and held results follow it with
                       // no separator, in this fixed order.
                       if (auto held = robust::run_holdout(c, bars, std::nullopt, 30))
                           text += model::compact_text(Json(held->tuning)) +
                                   model::compact_text(Json(held->held));
                       return text;
                   }});
    return out;
}

}  // namespace vorlo::bot::strategy::testing
