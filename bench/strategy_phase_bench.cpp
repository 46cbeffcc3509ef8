// One strategy phase of the engine tick with 10 running bots (5 DCA, 5 grids
// of 20 to 100 levels), each on its own futures symbol served by the fake
// Binance on loopback, with every walk written to a store in a temporary
// folder: one new closed minute per symbol per tick. Goal: p99 of a tick at
// most 20 ms with its writes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include "bot/strategy/engine.h"
#include "bot/strategy/manager/validation.h"
#include "bot/strategy/store/strategy.h"
#include "fakes/fake_binance.h"
#include "fakes/temp_dir.h"
#include "load_average.h"

namespace {

using namespace vorlo;
using namespace vorlo::bot::strategy;

constexpr uint64_t kT0 = 1'704'067'260'000;  // a whole minute, off the hour

model::StrategyBot bot_on(int i) {
    model::StrategyBot b;
    b.id = "sb_phasebench" + std::to_string(i);
    b.config.name = b.id;
    b.config.exchange_id = "binance";
    b.config.symbol = "SYM" + std::to_string(i) + "USDT";
    b.config.side = model::Side::Long;
    b.config.budget = 1000;
    b.config.leverage = 2;
    if (i < 5) {
        model::DcaParams p;
        p.base_weight = 1;
        p.safety_weight = 1;
        p.max_so = 6;
        p.so_step_pct = 0.3;
        p.step_scale = 1.2;
        p.volume_scale = 1.3;
        p.tp_pct = 0.5;
        b.config.params = p;
    } else {
        model::GridParams g;
        g.range = model::GridRange::relative(3, 3);
        g.n_grids = uint16_t(20 * (i - 4));
        b.config.params = g;
    }
    b.run_state = model::BotRunState::Armed;
    b.peak_equity = 1000;
    b.created_at = uint64_t(i + 1);
    return b;
}

void BM_StrategyPhaseTick(benchmark::State& state) {
    fakes::TempDir dir;
    fakes::FakeBinance binance;
    uint64_t now = kT0 + 2'000;
    DataDir data_dir(Result<std::filesystem::path>(dir.path()));
    store::StoreManager store(system_clock(),
                              store::ModuleMigrations{.strategy = store::strategy::migrate});
    // Arg 0: every statement prepared anew, as before the connection kept them.
    store.keep_statements(state.range(0) ? store::Db::kKeptStatements : 0);
    StrategyManager manager;
    engine::EngineEnv env{.manager = manager, .store = store, .data_dir = data_dir};
    env.clock = [&now] { return now; };
    const std::string base = binance.base_url();
    env.bases = [base] { return binance::BinanceBases::for_futures(base); };
    env.max_leverage = [] { return uint8_t{5}; };
    env.checks.smallest_order_notional = validate::smallest_order_notional;
    env.checks.grid_liq_clear_at = validate::grid_liq_clear_at;

    std::mt19937_64 rng(7);
    std::normal_distribution<double> z(0, 1);
    std::vector<double> price(10, 100.0);
    auto add_minute = [&](uint64_t k) {
        for (int i = 0; i < 10; ++i) {
            const double o = price[i], c = o * std::exp(0.001 * z(rng));
            const double h = std::max(o, c) * 1.0005, l = std::min(o, c) * 0.9995;
            binance.add_kline(true, "SYM" + std::to_string(i) + "USDT", kT0 + k * 60'000, o, h, l,
                              c);
            price[i] = c;
        }
    };
    for (int i = 0; i < 10; ++i) {
        auto b = bot_on(i);
        engine::save_bot(env, b);
        manager.put_bot(b);
    }
    uint64_t minute = 0;
    add_minute(minute);
    add_minute(minute + 1);  // the minute still forming
    now = kT0 + 60'000 + 2'000;
    engine::strategy_phase(env);  // the first walk opens every cycle

    std::vector<double> ms;
    for (auto _ : state) {
        ++minute;
        add_minute(minute + 1);
        now = kT0 + (minute + 1) * 60'000 + 2'000;
        const auto t0 = std::chrono::steady_clock::now();
        engine::strategy_phase(env);
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count());
    }
    std::sort(ms.begin(), ms.end());
    if (!ms.empty()) {
        state.counters["p50 ms"] = ms[ms.size() / 2];
        state.counters["p99 ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
        state.counters["open cycles"] = double(manager.open_cycle_count());
    }
    state.counters["load1"] = bench::load_average_1m();
}
// Arg: statements kept by the connection (1) or prepared anew (0).
BENCHMARK(BM_StrategyPhaseTick)
    ->ArgName("kept")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(300)
    ->Unit(benchmark::kMillisecond);

}  // namespace
