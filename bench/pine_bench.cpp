// Time of one Pine run as the Pine bot makes it: a fresh engine, the whole
// interpreter, the request written and the reply read, over 5,000 closed bars.
// Two scripts: three indicators and an alert condition; and RSI, EMA and
// Bollinger bands with five plots and an alert condition.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "pine/pine.h"
#include "platform/runtime.h"

namespace {

vorlo::Runtime& bench_runtime() {
    static vorlo::Runtime r;
    return r;
}

const char* kScript =
    "//@version=6\n"
    "indicator(\"bench\", overlay=true)\n"
    "fast = ta.ema(close, 12)\n"
    "slow = ta.sma(close, 26)\n"
    "r = ta.rsi(close, 14)\n"
    "plot(fast)\nplot(slow)\nplot(r)\n"
    "alertcondition(ta.crossover(fast, slow) and r < 70, \"Long\")\n";

const char* kBandsScript =
    "//@version=6\n"
    "indicator(\"bands\", overlay=true)\n"
    "r = ta.rsi(close, 14)\n"
    "e = ta.ema(close, 50)\n"
    "[mid, upper, lower] = ta.bb(close, 20, 2)\n"
    "plot(r)\nplot(e)\nplot(mid)\nplot(upper)\nplot(lower)\n"
    "alertcondition(ta.crossunder(close, lower) and r < 30, \"Oversold\")\n";

std::vector<vorlo::pine::PineBar> make_bars(size_t n) {
    std::vector<vorlo::pine::PineBar> bars;
    bars.reserve(n);
    double price = 100;
    for (size_t i = 0; i < n; ++i) {
        double next = price + std::sin(static_cast<double>(i) / 17.0) * 0.8 +
                      std::cos(static_cast<double>(i) / 5.0) * 0.3;
        double hi = std::max(price, next) + 0.2;
        double lo = std::min(price, next) - 0.2;
        bars.push_back({1700000000000ull + i * 60000ull, price, hi, lo, next,
                        10.0 + static_cast<double>(i % 7)});
        price = next;
    }
    return bars;
}

void run_bench(benchmark::State& state, const char* script) {
    auto bars = make_bars(5000);
    for (auto _ : state) {
        auto v = vorlo::pine::run_last_bar(bench_runtime(), script, bars, vorlo::Json::object(),
                                           "BTCUSDT", 60000);
        if (!std::holds_alternative<vorlo::pine::RunSuccess>(v)) {
            state.SkipWithError(std::get<vorlo::pine::PineErrorInfo>(v).message.c_str());
            break;
        }
        benchmark::DoNotOptimize(v);
    }
}

void BM_PineRunLastBar(benchmark::State& state) {
    run_bench(state, kScript);
}
// The work runs on an engine thread: iterations are chosen by wall time and
// the CPU column counts the whole process, not the idle calling thread.
BENCHMARK(BM_PineRunLastBar)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void BM_PineRunLastBarBands(benchmark::State& state) {
    run_bench(state, kBandsScript);
}
BENCHMARK(BM_PineRunLastBarBands)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// The part of a run spent outside the engine: writing the request text.
void BM_PineRunRequestText(benchmark::State& state) {
    auto bars = make_bars(5000);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            vorlo::pine::run_request_text(kScript, bars, vorlo::Json::object(), "BTCUSDT", 60000));
    }
}
BENCHMARK(BM_PineRunRequestText)->Unit(benchmark::kMillisecond);

void BM_PineCompile(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(vorlo::pine::compile(bench_runtime(), kScript));
}
BENCHMARK(BM_PineCompile)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

}  // namespace
