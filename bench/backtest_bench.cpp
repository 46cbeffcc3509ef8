// One whole backtest over a year of one-minute bars (525,600), history
// already prepared: the bar driver, statistics and the result record. Goals:
// at least 20 M (DCA) and 10 M (grid, 100 levels) bar-steps per second on
// one core. And the multi-start check over the same year (16 starts) at 1,
// 2, 4 and 8 threads: the goal is at least 6 times faster on 8 threads than
// on 1, with results byte-identical at every thread count.
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "bot/strategy/backtest/run.h"
#include "bot/strategy/model/json_text.h"
#include "bot/strategy/robust.h"
#include "year_bars.h"

namespace {

using namespace vorlo::bot::strategy;
using vorlo::bench::year_of_bars;

model::StrategyConfig base() {
    model::StrategyConfig c;
    c.name = "Bench";
    c.exchange_id = "binance";
    c.market = model::MarketKind::Futures;
    c.symbol = "BTCUSDT";
    c.budget = 1000;
    c.leverage = 2;
    c.restart.after_liquidation = true;
    return c;
}

model::StrategyConfig dca() {
    auto c = base();
    c.side = model::Side::Long;
    model::DcaParams p;
    p.base_weight = 1;
    p.safety_weight = 1;
    p.max_so = 8;
    p.so_step_pct = 2.5;
    p.step_scale = 1.3;
    p.volume_scale = 1.4;
    p.tp_pct = 2;
    c.params = p;
    return c;
}

model::StrategyConfig grid100() {
    auto c = base();
    c.side = model::Side::Neutral;
    model::GridParams g;
    g.range = model::GridRange::relative(10, 10);
    g.n_grids = 100;
    g.spacing = model::Spacing::Geom;
    g.max_duration_min = 20'160;  // re-laid every 14 days
    c.params = g;
    return c;
}

void whole(benchmark::State& state, const model::StrategyConfig& cfg) {
    const auto& bars = year_of_bars();
    uint32_t cycles = 0;
    for (auto _ : state) {
        auto r = backtest::run_with(cfg, bars, std::nullopt);
        if (!r) {
            state.SkipWithError(r.error().c_str());
            return;
        }
        cycles = r->closed_cycles;
        benchmark::DoNotOptimize(r->total_pnl_quote);
        // The record as the store keeps it.
        auto text = model::compact_text(vorlo::Json(*r));
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(bars.size()));
    state.counters["cycles"] = cycles;
}

void BM_BacktestDcaYear(benchmark::State& state) {
    whole(state, dca());
}
BENCHMARK(BM_BacktestDcaYear)->Unit(benchmark::kMillisecond);

void BM_BacktestGrid100Year(benchmark::State& state) {
    whole(state, grid100());
}
BENCHMARK(BM_BacktestGrid100Year)->Unit(benchmark::kMillisecond);

// The summaries' bytes of the first run at each thread count, to compare.
std::map<int64_t, std::string>& summaries() {
    static std::map<int64_t, std::string> m;
    return m;
}

void BM_MultiStartYear(benchmark::State& state) {
    const auto& bars = year_of_bars();
    const auto threads = size_t(state.range(0));
    const auto cfg = dca();
    std::string bytes;
    for (auto _ : state) {
        auto r = robust::run_multi_start(cfg, bars, std::nullopt, 16, threads);
        if (!r) {
            state.SkipWithError(r.error().c_str());
            return;
        }
        bytes = model::compact_text(vorlo::Json(*r)) +
                model::compact_text(vorlo::Json(robust::summarize_starts(uint32_t(r->size()), *r)));
    }
    summaries()[state.range(0)] = bytes;
    const auto& first = summaries().begin()->second;
    state.counters["identical"] = bytes == first ? 1 : 0;
    // 16 starts, each to the end: 8.5 years of bar-steps.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(bars.size()) * 17 / 2);
}
BENCHMARK(BM_MultiStartYear)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
