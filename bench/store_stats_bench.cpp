// The page's two statistics commands (trades_stats and trades_stats_by_bot,
// every trade) over a store holding a year of closed trades (Arg: how many,
// 5,000 or 500,000), four kinds of bot, paper and live. Before each timed
// pair one more trade closes, as the page reads the figures again after a
// close. Goal: a call costs the same at 500,000 trades as at 5,000.
// first_ms is the first pair after the store was opened, which reads the
// table once.
#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>
#include <string>

#include "fakes/fake_clock.h"
#include "fakes/temp_dir.h"
#include "load_average.h"
#include "platform/data_dir.h"
#include "store/commands.h"
#include "store/store.h"

namespace {

using namespace vorlo;

constexpr int64_t kDayMs = 86'400'000;
constexpr int64_t kYearMs = 365 * kDayMs;
constexpr const char* kKinds[] = {"futures", "pine", "spot", "tradingview"};

bool seed(store::StoreManager& store, const std::filesystem::path& dir, int64_t now, int64_t n) {
    auto st = store.with_connection(dir, [&](store::Db& db) -> Status {
        VORLO_ASSIGN_OR_RETURN(auto tx, store::Transaction::begin(db));
        VORLO_ASSIGN_OR_RETURN(
            auto ins,
            db.prepare("INSERT INTO trades (signal_id, bot_kind, symbol, direction, entry, exit, "
                       "leverage, capital, pnl_pct, pnl_quote, exit_reason, opened_at, closed_at, "
                       "live) VALUES (?1, ?2, 'BTCUSDT', 'long', 100, 99, 5, 100, ?3, ?3, ?4, ?5, "
                       "?6, ?7)"));
        for (int64_t i = 0; i < n; ++i) {
            const int64_t closed = now - 1'000 - (i * kYearMs) / n;
            const bool win = i % 3 == 0;
            ins.reset();
            ins.bind(1, "closed-" + std::to_string(i))
                .bind(2, kKinds[i % 4])
                .bind(3, win ? 2.5 : -1.0)
                .bind(4, win ? "tp" : "sl")
                .bind(5, closed - 60'000)
                .bind(6, closed)
                .bind(7, i % 5 == 0);
            VORLO_TRY(ins.run());
        }
        return tx.commit();
    });
    return st.ok();
}

void BM_TradesStats(benchmark::State& state) {
    fakes::TempDir tmp;
    fakes::FakeClock clock;
    clock.set_now(20'000 * kDayMs + 12 * 3'600'000);
    const DataDir data_dir{tmp.path()};
    {
        store::StoreManager seeding{clock};
        if (!seed(seeding, tmp.path(), clock.now_ms(), state.range(0))) {
            state.SkipWithError("the closed trades could not be stored");
            return;
        }
    }
    store::StoreManager store{clock};
    auto pair = [&] {
        auto all = store::commands::trades_stats(data_dir, store, std::nullopt);
        auto by = store::commands::trades_stats_by_bot(data_dir, store, std::nullopt);
        return all.ok() && by.ok();
    };
    const auto t0 = std::chrono::steady_clock::now();
    if (!pair()) {
        state.SkipWithError("the figures could not be read");
        return;
    }
    state.counters["first_ms"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    int64_t n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        clock.advance(1'000);
        store::TradeRecord t;
        t.signal_id = "new-" + std::to_string(n++);
        t.bot_kind = kKinds[n % 4];
        t.symbol = "BTCUSDT";
        t.entry = 100;
        t.exit = 101;
        t.capital = 100;
        t.pnl_pct = 1;
        t.pnl_quote = 1;
        t.exit_reason = "tp";
        t.opened_at = static_cast<uint64_t>(clock.now_ms() - 60'000);
        t.closed_at = static_cast<uint64_t>(clock.now_ms());
        if (!store.settle_close(tmp.path(), t, t.signal_id, t.bot_kind)) {
            state.SkipWithError("a close could not be stored");
            return;
        }
        state.ResumeTiming();
        if (!pair()) {
            state.SkipWithError("the figures could not be read");
            return;
        }
    }
    state.counters["load1"] = bench::load_average_1m();
}

// Arg: closed trades in the store.
BENCHMARK(BM_TradesStats)
    ->ArgName("closed")
    ->Arg(5'000)
    ->Arg(500'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50);

}  // namespace
