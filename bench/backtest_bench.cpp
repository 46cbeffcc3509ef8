// One whole backtest over a year of one-minute bars (525,600), history
// already prepared: the bar driver, statistics and the result record. Goals:
// a one-year DCA backtest in at most 10 ms, a grid of 100 levels at least
// 30 M bar-steps per second on one core, and a grid's cost linear in its
// levels (20 to 400). Longer histories (one, two and four years of the same
// walk) keep the one-year throughput. And the multi-start check over the
// same year (16 starts) at 1, 2, 4 and 8 threads: the goal is at least 6
// times faster on 8 threads than on 1, with results byte-identical at every
// thread count.
//
// The peak memory of a run is the largest resident size of a process of its
// own that makes the bars and runs it once (this binary started again with
// VORLO_BENCH_PEAK naming the run): one year, four years, and the
// multi-start on 8 threads; the goal for the last is at most 60 MB.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "bot/strategy/backtest/run.h"
#include "bot/strategy/model/json_text.h"
#include "bot/strategy/robust.h"
#include "year_bars.h"

namespace {

using namespace vorlo::bot::strategy;
using vorlo::bench::kYearBars;
using vorlo::bench::walk_of_bars;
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

model::StrategyConfig grid(uint16_t levels = 100) {
    auto c = base();
    c.side = model::Side::Neutral;
    model::GridParams g;
    g.range = model::GridRange::relative(10, 10);
    g.n_grids = levels;
    g.spacing = model::Spacing::Geom;
    g.max_duration_min = 20'160;  // re-laid every 14 days
    c.params = g;
    return c;
}

void whole(benchmark::State& state, const model::StrategyConfig& cfg,
           std::span<const model::Bar> bars = year_of_bars()) {
    uint32_t cycles = 0, fills = 0;
    for (auto _ : state) {
        auto r = backtest::run_with(cfg, bars, std::nullopt);
        if (!r) {
            state.SkipWithError(r.error().c_str());
            return;
        }
        cycles = r->closed_cycles;
        fills = r->total_fills;
        benchmark::DoNotOptimize(r->total_pnl_quote);
        // The record as the store keeps it.
        auto text = model::compact_text(vorlo::Json(*r));
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(bars.size()));
    state.counters["cycles"] = cycles;
    state.counters["fills"] = fills;
}

void BM_BacktestDcaYear(benchmark::State& state) {
    whole(state, dca());
}
BENCHMARK(BM_BacktestDcaYear)->Unit(benchmark::kMillisecond);

void BM_BacktestGrid100Year(benchmark::State& state) {
    whole(state, grid());
}
BENCHMARK(BM_BacktestGrid100Year)->Unit(benchmark::kMillisecond);

// The same grid at 20 to 400 levels, with a budget that lets 400 levels
// meet the minimum order: the time should grow with the levels, not with
// their square.
void BM_BacktestGridLevelsYear(benchmark::State& state) {
    auto cfg = grid(uint16_t(state.range(0)));
    cfg.budget = 10'000;
    whole(state, cfg);
    state.counters["levels"] = double(state.range(0));
}
BENCHMARK(BM_BacktestGridLevelsYear)
    ->Arg(20)
    ->Arg(100)
    ->Arg(200)
    ->Arg(400)
    ->Unit(benchmark::kMillisecond);

// A year of steady sweeps, 8 % either side of 40,000 and back every three
// days with small wicks: each sweep crosses every level once, so the fills
// grow with the levels (on the random walk they grow with their square, as a
// walk meets a level spacing h about 1/h^2 times).
const std::vector<model::Bar>& sweeps() {
    static const std::vector<model::Bar> bars = [] {
        std::vector<model::Bar> out = year_of_bars();
        const double period = 3 * 1440;
        for (size_t i = 0; i < out.size(); ++i) {
            auto at = [&](size_t k) {
                const double phase = std::fmod(double(k), period) / period;
                const double tri = phase < 0.5 ? 4 * phase - 1 : 3 - 4 * phase;  // -1 .. 1
                return 40000 * (1 + 0.08 * tri);
            };
            auto& b = out[i];
            b.open = at(i);
            b.close = at(i + 1);
            b.high = std::max(b.open, b.close) * 1.0001;
            b.low = std::min(b.open, b.close) * 0.9999;
        }
        return out;
    }();
    return bars;
}

void BM_BacktestGridLevelsSweepYear(benchmark::State& state) {
    auto cfg = grid(uint16_t(state.range(0)));
    cfg.budget = 10'000;
    whole(state, cfg, sweeps());
    state.counters["levels"] = double(state.range(0));
}
BENCHMARK(BM_BacktestGridLevelsSweepYear)
    ->Arg(20)
    ->Arg(100)
    ->Arg(200)
    ->Arg(400)
    ->Unit(benchmark::kMillisecond);

const std::vector<model::Bar>& four_years() {
    static const auto bars = walk_of_bars(4 * kYearBars);
    return bars;
}

// One, two and four years of the same walk: bar-steps per second should not
// fall with the length.
void BM_BacktestDcaYears(benchmark::State& state) {
    whole(state, dca(), std::span(four_years()).first(size_t(state.range(0)) * kYearBars));
}
BENCHMARK(BM_BacktestDcaYears)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_BacktestGrid100Years(benchmark::State& state) {
    whole(state, grid(), std::span(four_years()).first(size_t(state.range(0)) * kYearBars));
}
BENCHMARK(BM_BacktestGrid100Years)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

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

// ---- peak memory, each run in a process of its own

constexpr const char* kPeakVar = "VORLO_BENCH_PEAK";
constexpr const char* kPeakFdVar = "VORLO_BENCH_PEAK_FD";

// Runs the named workload once; false for a name it does not know.
bool run_peak_workload(const std::string& name) {
    if (name == "dcaYear") {
        const auto bars = walk_of_bars(kYearBars);
        auto r = backtest::run_with(dca(), bars, std::nullopt);
        return r.ok();
    }
    if (name == "grid100Year") {
        const auto bars = walk_of_bars(kYearBars);
        auto r = backtest::run_with(grid(), bars, std::nullopt);
        return r.ok();
    }
    if (name == "dcaFourYears") {
        const auto bars = walk_of_bars(4 * kYearBars);
        auto r = backtest::run_with(dca(), bars, std::nullopt);
        return r.ok();
    }
    if (name == "multiStart8") {
        const auto bars = walk_of_bars(kYearBars);
        auto r = robust::run_multi_start(dca(), bars, std::nullopt, 16, 8);
        return r.ok();
    }
    return false;
}

// The process's own peak resident size (VmHWM), in kilobytes.
long peak_kb() {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
    std::fclose(f);
    return kb;
}

// In the process started for one workload, the only benchmark: it runs the
// workload once, writes its peak to the descriptor it was given and leaves.
[[maybe_unused]] const auto* kPeakChild = [] {
    const char* name = std::getenv(kPeakVar);
    const char* fd = std::getenv(kPeakFdVar);
    if (!name || !fd) return static_cast<benchmark::internal::Benchmark*>(nullptr);
    return benchmark::RegisterBenchmark(
        "PeakChild", [name = std::string(name), fd = std::atoi(fd)](benchmark::State&) {
            if (!run_peak_workload(name)) std::_Exit(3);
            const std::string text = std::to_string(peak_kb());
            std::_Exit(::write(fd, text.data(), text.size()) == ssize_t(text.size()) ? 0 : 4);
        });
}();

void peak(benchmark::State& state, const char* name) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) {
        state.SkipWithError("no pipe");
        return;
    }
    std::string var = std::string(kPeakVar) + "=" + name;
    std::string fd_var = std::string(kPeakFdVar) + "=" + std::to_string(pipe_fds[1]);
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "VORLO_BENCH_PEAK", 16) != 0) env.push_back(*e);
    env.push_back(var.data());
    env.push_back(fd_var.data());
    env.push_back(nullptr);
    char exe[] = "/proc/self/exe";
    char filter[] = "--benchmark_filter=^PeakChild$";
    char* argv[] = {exe, filter, nullptr};
    // The child's output goes nowhere; its figure comes through the pipe.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    double mb = 0;
    for (auto _ : state) {
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, exe, &actions, nullptr, argv, env.data());
        int status = 0;
        if (spawned != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            state.SkipWithError("the workload failed");
            break;
        }
        char buf[32] = {};
        const ssize_t got = ::read(pipe_fds[0], buf, sizeof buf - 1);
        mb = got > 0 ? double(std::atol(buf)) / 1024 : 0;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    state.counters["peakMB"] = mb;
}

void BM_PeakDcaYear(benchmark::State& state) {
    peak(state, "dcaYear");
}
BENCHMARK(BM_PeakDcaYear)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PeakGrid100Year(benchmark::State& state) {
    peak(state, "grid100Year");
}
BENCHMARK(BM_PeakGrid100Year)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PeakDcaFourYears(benchmark::State& state) {
    peak(state, "dcaFourYears");
}
BENCHMARK(BM_PeakDcaFourYears)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PeakMultiStart8(benchmark::State& state) {
    peak(state, "multiStart8");
}
BENCHMARK(BM_PeakMultiStart8)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
