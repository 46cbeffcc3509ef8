// Bar-steps per second of the bar driver with its paper order sync after
// every bar (driver::on_bar, then the venue brought in line with the cycle),
// over one year of one-minute bars (525,600) for 10 bots: 5 DCA ladders and
// 5 grids of 20 to 100 levels, each restarting as a bot running all year
// would. Goals: at least 20 M DCA and 10 M grid bar-steps per second on one
// core. The reference sync (every open order rebuilt and compared at every
// bar) is measured beside it on the first 20,000 bars of the 100-level grid.
#include <benchmark/benchmark.h>

#include <set>
#include <string>
#include <vector>

#include "bot/strategy/cycle_step.h"
#include "bot/strategy/driver.h"
#include "bot/strategy/manager/validation.h"
#include "bot/strategy/venue.h"
#include "year_bars.h"

namespace {

using namespace vorlo::bot::strategy;
using vorlo::bench::year_of_bars;

model::StrategyBot bot_with(std::string id, model::StrategyParams params, model::Side side) {
    model::StrategyBot b;
    b.id = std::move(id);
    b.config.name = b.id;
    b.config.exchange_id = "binance";
    b.config.market = model::MarketKind::Futures;
    b.config.symbol = "BTCUSDT";
    b.config.side = side;
    b.config.budget = 1000;
    b.config.leverage = 2;
    b.config.restart.after_liquidation = true;
    b.config.params = std::move(params);
    b.run_state = model::BotRunState::Armed;
    b.peak_equity = 1000;
    return b;
}

std::vector<model::StrategyBot> dca_bots() {
    std::vector<model::StrategyBot> out;
    const double tps[] = {1.0, 1.5, 2.0, 2.5, 3.0};
    for (int i = 0; i < 5; ++i) {
        model::DcaParams p;
        p.base_weight = 1;
        p.safety_weight = 1;
        p.max_so = uint8_t(4 + i);
        p.so_step_pct = 1.5 + 0.5 * i;
        p.step_scale = 1.2;
        p.volume_scale = 1.3;
        p.tp_pct = tps[i];
        if (i % 2) p.trailing_pct = 0.5;
        out.push_back(bot_with("sb_benchdca000" + std::to_string(i), p,
                               i == 4 ? model::Side::Short : model::Side::Long));
    }
    return out;
}

model::StrategyBot grid_bot(uint16_t levels, int i) {
    model::GridParams g;
    g.range = model::GridRange::relative(10, 10);
    g.n_grids = levels;
    g.spacing = i % 2 ? model::Spacing::Arith : model::Spacing::Geom;
    g.max_duration_min = 20'160;  // re-centred every 14 days
    return bot_with("sb_benchgrid00" + std::to_string(i), g,
                    i % 2 ? model::Side::Neutral : model::Side::Long);
}

std::vector<model::StrategyBot> grid_bots() {
    std::vector<model::StrategyBot> out;
    for (int i = 0; i < 5; ++i) out.push_back(grid_bot(uint16_t(20 * (i + 1)), i));
    return out;
}

const driver::Checks& checks() {
    static const driver::Checks c{.smallest_order_notional = validate::smallest_order_notional,
                                  .grid_liq_clear_at = validate::grid_liq_clear_at};
    return c;
}

struct Totals {
    size_t cycles = 0, fills = 0, rows = 0;
};

enum class Sync { None, Cycle, Reference };

// One bot over `bars`, syncing its venue after every bar as `kSync` says.
template <Sync kSync>
void run_bot(model::StrategyBot bot, const std::vector<model::Bar>& bars, size_t count, Totals& t) {
    std::optional<cycle::CycleState> c;
    venue::PaperVenue venue;
    driver::Scratch scratch;
    driver::BarOutcome out;
    std::vector<model::SimOrder> rows;
    for (size_t i = 0; i < count; ++i) {
        driver::on_bar(bot, c, bars[i], std::nullopt, checks(), scratch, out);
        if constexpr (kSync == Sync::Reference) {
            std::set<std::string, std::less<>> filled;
            for (const auto& [seq, f] : out.fills)
                if (f.kind == model::FillKind::Fill) filled.insert(f.client_id.str());
            rows = venue.sync(c ? c->open_orders() : std::vector<model::SimOrder>{}, filled);
        } else if constexpr (kSync == Sync::Cycle) {
            venue.sync_cycle(c ? &*c : nullptr, out.fills, rows);
        }
        t.fills += out.fills.size();
        t.rows += rows.size();
        t.cycles += out.closed ? 1 : 0;
    }
    benchmark::DoNotOptimize(bot.realized_quote);
}

template <Sync kSync>
void run_bots(benchmark::State& state, const std::vector<model::StrategyBot>& bots, size_t count) {
    const auto& bars = year_of_bars();
    Totals t;
    for (auto _ : state)
        for (const auto& b : bots) run_bot<kSync>(b, bars, count, t);
    const double runs = double(state.iterations());
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(bots.size() * count));
    state.counters["cycles/bot-year"] = double(t.cycles) / runs / double(bots.size());
    state.counters["fills/bot-year"] = double(t.fills) / runs / double(bots.size());
    state.counters["order rows/bot-year"] = double(t.rows) / runs / double(bots.size());
}

void BM_DriverDca5(benchmark::State& state) {
    run_bots<Sync::Cycle>(state, dca_bots(), year_of_bars().size());
}
BENCHMARK(BM_DriverDca5)->Unit(benchmark::kMillisecond);

void BM_DriverGrid5(benchmark::State& state) {
    run_bots<Sync::Cycle>(state, grid_bots(), year_of_bars().size());
}
BENCHMARK(BM_DriverGrid5)->Unit(benchmark::kMillisecond);

void BM_DriverGrid100(benchmark::State& state) {
    run_bots<Sync::Cycle>(state, {grid_bot(100, 4)}, year_of_bars().size());
}
BENCHMARK(BM_DriverGrid100)->Unit(benchmark::kMillisecond);

// The cycle step alone over the same bots (a new cycle at the bar after one
// ends), to tell the driver's share.
void step_only(benchmark::State& state, const std::vector<model::StrategyBot>& bots) {
    const auto& bars = year_of_bars();
    cycle::StepScratch scratch;
    std::vector<model::Fill> fills;
    for (auto _ : state) {
        for (const auto& bot : bots) {
            std::optional<cycle::CycleState> c;
            uint32_t seq = 0;
            for (const auto& b : bars) {
                bool opened = false;
                if (!c || !c->core.open) {
                    cycle::CycleTerms t;
                    t.costs = costs::CostModel::for_market(bot.config.market);
                    t.bot_id = bot.id;
                    t.budget = bot.config.budget;
                    t.leverage = bot.config.leverage;
                    t.seq = ++seq;
                    t.side = bot.config.side;
                    const auto& p = bot.config.params;
                    auto next = p.dca() ? cycle::CycleState::open_dca(t, *p.dca(), b)
                                        : cycle::CycleState::open_grid(t, *p.grid(), b);
                    if (!next) continue;
                    c = std::move(*next);
                    opened = true;
                }
                (void)cycle::step_bar(*c, b, opened, scratch, fills);
            }
            benchmark::DoNotOptimize(c);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(bots.size() * bars.size()));
}

void BM_StepOnlyDca5(benchmark::State& state) {
    step_only(state, dca_bots());
}
BENCHMARK(BM_StepOnlyDca5)->Unit(benchmark::kMillisecond);

void BM_StepOnlyGrid5(benchmark::State& state) {
    step_only(state, grid_bots());
}
BENCHMARK(BM_StepOnlyGrid5)->Unit(benchmark::kMillisecond);

// The driver alone, to tell the sync's share.
void BM_DriverDca5NoSync(benchmark::State& state) {
    run_bots<Sync::None>(state, dca_bots(), year_of_bars().size());
}
BENCHMARK(BM_DriverDca5NoSync)->Unit(benchmark::kMillisecond);

void BM_DriverGrid5NoSync(benchmark::State& state) {
    run_bots<Sync::None>(state, grid_bots(), year_of_bars().size());
}
BENCHMARK(BM_DriverGrid5NoSync)->Unit(benchmark::kMillisecond);

void BM_DriverGrid100ReferenceSync(benchmark::State& state) {
    run_bots<Sync::Reference>(state, {grid_bot(100, 4)}, 20'000);
}
BENCHMARK(BM_DriverGrid100ReferenceSync)->Unit(benchmark::kMillisecond);

}  // namespace
