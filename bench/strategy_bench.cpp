// Bar-steps per second of the DCA and grid cycle simulators over one year of
// one-minute bars (525,600, a seeded random walk with funding every 8 hours),
// reopening a cycle whenever one ends, as a bot running all year would.
// Goals: DCA at least 20 M bar-steps per second on one core, a grid of 100
// levels at least 5 M.
#include <benchmark/benchmark.h>

#include <vector>

#include "bot/strategy/costs.h"
#include "bot/strategy/cycle.h"
#include "bot/strategy/cycle_step.h"
#include "year_bars.h"

namespace {

using namespace vorlo::bot::strategy;

using vorlo::bench::year_of_bars;

cycle::CycleTerms terms(double leverage, uint32_t seq) {
    cycle::CycleTerms t;
    t.costs = costs::CostModel::for_market(model::MarketKind::Futures);
    t.bot_id = "sb_bench0000001";
    t.budget = 1000;
    t.leverage = leverage;
    t.seq = seq;
    t.side = model::Side::Long;
    t.lot_step = 0.001;
    return t;
}

// Steps a cycle over every bar; `open` opens the next one.
template <class Open>
void run_year(benchmark::State& state, Open open) {
    const auto& bars = year_of_bars();
    cycle::StepScratch scratch;
    std::vector<model::Fill> fills;
    size_t cycles = 0, fill_count = 0;
    for (auto _ : state) {
        cycle::CycleState c;
        bool have = false;
        uint32_t seq = 0;
        for (const auto& b : bars) {
            bool opened = false;
            if (!have || !c.core.open) {
                auto next = open(++seq, b);
                if (!next) continue;
                c = std::move(*next);
                have = opened = true;
                ++cycles;
            }
            (void)cycle::step_bar(c, b, opened, scratch, fills);
            fill_count += fills.size();
        }
        benchmark::DoNotOptimize(c.core.cash);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(bars.size()));
    state.counters["cycles/year"] = double(cycles) / double(state.iterations());
    state.counters["fills/year"] = double(fill_count) / double(state.iterations());
}

void BM_DcaYear(benchmark::State& state) {
    // The built-in DCA preset's ladder on futures at leverage 3.
    model::DcaParams p;
    p.base_weight = 1;
    p.safety_weight = 1;
    p.max_so = 8;
    p.so_step_pct = 2.5;
    p.step_scale = 1.3;
    p.volume_scale = 1.4;
    p.tp_pct = 2;
    p.stop_margin_pct = 20;
    run_year(state, [&](uint32_t seq, const model::Bar& b) {
        return cycle::CycleState::open_dca(terms(3, seq), p, b);
    });
}
BENCHMARK(BM_DcaYear)->Unit(benchmark::kMillisecond);

void BM_Grid100Year(benchmark::State& state) {
    // 100 geometric levels 10 % either side, stop-out 5 %, margin stop 40 %,
    // re-centred at least every 14 days.
    model::GridParams g;
    g.range = model::GridRange::relative(10, 10);
    g.n_grids = 100;
    g.spacing = model::Spacing::Geom;
    g.stop_out_pct = 5;
    g.stop_margin_pct = 40;
    g.max_duration_min = 20'160;
    run_year(state, [&](uint32_t seq, const model::Bar& b) {
        auto t = terms(2, seq);
        t.max_duration_min = g.max_duration_min;
        return cycle::CycleState::open_grid(t, g, b);
    });
}
BENCHMARK(BM_Grid100Year)->Unit(benchmark::kMillisecond);

}  // namespace
