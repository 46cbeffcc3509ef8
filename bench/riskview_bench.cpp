// One full risk view refresh: 10 bots (the five signal-bot kinds and five
// strategy bots) with N open positions and 5 open cycles, betas and BTC bars
// already cached, as in every refresh after the first.
#include <benchmark/benchmark.h>

#include <cmath>

#include "riskview/cycles.h"
#include "riskview/fixtures.h"
#include "riskview/manager.h"

namespace vorlo::riskview {
namespace {

class FixedClock final : public Clock {
  public:
    int64_t now_ms() const override { return 1'800'000'000'000; }
    int64_t mono_ms() const override { return 0; }
};

// Thirty days of hourly candles for any symbol, following BTC by a factor
// taken from its name.
history::PageFetch candles() {
    return [](std::string_view, std::string_view symbol, std::string_view, std::string_view,
              std::string_view start,
              std::string_view end) -> Result<std::vector<history::Candle>, history::PageFailure> {
        auto ms = [](std::string_view t) {
            std::tm tm{};
            strptime(std::string(t).c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm);
            return int64_t(timegm(&tm)) * 1000;
        };
        const double k = 1.0 + double(symbol.size() % 3) * 0.4;
        std::vector<history::Candle> out;
        for (int64_t t = ms(start); t < ms(end); t += kHourMs) {
            const double h = double(t / int64_t(kHourMs));
            const double o = 100 * std::exp(k * 0.01 * std::sin(h - 1));
            const double c = 100 * std::exp(k * 0.01 * std::sin(h));
            out.push_back({t, o, std::max(o, c), std::min(o, c), c});
        }
        return out;
    };
}

void Refresh(benchmark::State& state) {
    using namespace testing;
    const int n = int(state.range(0));
    bot::model::BotDeskStatus status;
    const char* symbols[] = {"BTCUSDT",  "ETHUSDT", "SOLUSDT", "XRPUSDT",
                             "DOGEUSDT", "ADAUSDT", "BNBUSDT", "LINKUSDT"};
    for (int i = 0; i < n; ++i) {
        auto p = position(i % 2 ? Direction::Short : Direction::Long, 100, i % 2 ? 115 : 85,
                          i % 2 ? 80 : 120, 50, 5);
        p.signal_id = "s" + std::to_string(i);
        p.bot_kind = BotKind::kAll[size_t(i % 5)];
        p.symbol = symbols[i % 8];
        p.live = i % 4 == 0;
        status.open_positions.push_back(p);
        status.marks.push_back({.signal_id = p.signal_id, .bot_kind = p.bot_kind, .price = 101});
    }
    std::vector<OpenCycle> cycles;
    for (int i = 0; i < 5; ++i) {
        auto opened = open_strategy_candidate(dca_config(symbols[i], 1000, 2), 100, 2,
                                              1'800'000'000'000 / kHourMs * kHourMs);
        cycles.push_back(OpenCycle{.bot_id = "sb_" + std::to_string(i),
                                   .name = opened->name,
                                   .symbol = opened->symbol,
                                   .max_drawdown_pct = 20.0,
                                   .peak_equity = 1000,
                                   .budget = 1000,
                                   .cycle = opened->cycle,
                                   .last_mark = 101});
    }
    FixedClock clock;
    EngineRules rules;
    RiskViewManager m(
        RiskViewDeps{.sources = {.bot_status = [&] { return status; },
                                 .bot_config = {},
                                 .open_cycles = [&] { return cycles; },
                                 .live_mirror = {}},
                     .session = {.fresh_token = [] { return std::optional<std::string>("t"); }},
                     .pages = candles(),
                     .risk = {},
                     .rules = rules,
                     .send_line = {},
                     .open_strategy = {},
                     .clock = clock});
    (void)m.refresh();  // fills the caches
    for (auto _ : state) benchmark::DoNotOptimize(m.refresh());
    state.SetComplexityN(n);
}
BENCHMARK(Refresh)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
}  // namespace vorlo::riskview
