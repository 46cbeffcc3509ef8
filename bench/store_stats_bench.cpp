// The page's two statistics commands (trades_stats and trades_stats_by_bot,
// every trade) over a store holding a year of closed trades (Arg: how many,
// 5,000 or 500,000), four kinds of bot, paper and live. Before each timed
// pair one more trade closes, as the page reads the figures again after a
// close. Goal: a call costs the same at 500,000 trades as at 5,000.
// first_ms is the first pair after the store was opened, which reads the
// table once.
//
// BM_EntryWriteWhileRebuilding: the live entry path's store write (a
// position's row, as the book stores an entry) while the shown figures are
// read again and again beside it (Arg 1: a commit through another
// connection, then the page's figures, in a loop) or not (Arg 0). Goal: the
// write waits no longer while the figures are rebuilt than without.
// wait_p50_ms and wait_max_ms are the writes' own times; rebuilds counts the
// figures read again meanwhile. Run it with the store on a real disk.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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

void BM_EntryWriteWhileRebuilding(benchmark::State& state) {
    constexpr int64_t kTrades = 500'000;
    fakes::TempDir tmp;
    fakes::FakeClock clock;
    clock.set_now(20'000 * kDayMs + 12 * 3'600'000);
    {
        store::StoreManager seeding{clock};
        if (!seed(seeding, tmp.path(), clock.now_ms(), kTrades)) {
            state.SkipWithError("the closed trades could not be stored");
            return;
        }
    }
    store::StoreManager store{clock};
    if (!store.stats_shown(tmp.path(), std::nullopt)) {
        state.SkipWithError("the figures could not be read");
        return;
    }
    std::atomic<bool> done{false};
    std::atomic<int64_t> rebuilds{0};
    std::thread rebuilder;
    if (state.range(0) == 1) {
        rebuilder = std::thread([&] {
            sqlite3* other = nullptr;
            sqlite3_open((tmp.path() / store::kDbFileName).c_str(), &other);
            sqlite3_busy_timeout(other, 5'000);
            for (int64_t n = 0; !done.load(); ++n) {
                const std::string poke =
                    "INSERT OR REPLACE INTO meta (key, value) VALUES "
                    "('bench.poke', '" +
                    std::to_string(n) + "')";
                sqlite3_exec(other, poke.c_str(), nullptr, nullptr, nullptr);
                if (store.stats_shown(tmp.path(), std::nullopt)) ++rebuilds;
            }
            sqlite3_close(other);
        });
        // The first rebuild is under way before the first write.
        while (rebuilds.load() == 0 && !done.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::vector<double> waits;
    int64_t n = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok =
            store
                .upsert_position(tmp.path(), "entry-" + std::to_string(n++), "tradingview",
                                 R"({"symbol":"BTCUSDT"})", clock.now_ms())
                .ok();
        const auto t1 = std::chrono::steady_clock::now();
        if (!ok) {
            state.SkipWithError("an entry's row could not be stored");
            break;
        }
        waits.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        // Entries come apart, not back to back.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    done = true;
    if (rebuilder.joinable()) rebuilder.join();
    if (!waits.empty()) {
        std::sort(waits.begin(), waits.end());
        state.counters["wait_p50_ms"] = waits[waits.size() / 2];
        state.counters["wait_max_ms"] = waits.back();
    }
    state.counters["rebuilds"] = static_cast<double>(rebuilds.load());
    state.counters["load1"] = bench::load_average_1m();
}

// Arg: 1 with the figures rebuilt beside the writes, 0 without.
BENCHMARK(BM_EntryWriteWhileRebuilding)
    ->ArgName("rebuilding")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(100);

}  // namespace
