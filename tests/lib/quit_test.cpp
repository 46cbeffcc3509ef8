// The end of a run, as a quit reaches it when the window's loop returns: the
// app's state goes, first stopping the run time. It waits for no read whose
// answer no longer matters, and it writes what the store refused meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>

#include "app/env.h"
#include "bot/engine/record.h"
#include "bot/strategy/engine.h"
#include "bot/strategy/store/strategy.h"
#include "fakes/fake_binance.h"
#include "fakes/fake_shell.h"
#include "fakes/full_disk.h"
#include "fakes/offline_transport.h"
#include "fakes/temp_dir.h"
#include "lib/app_state.h"
#include "lib/setup.h"
#include "platform/keychain.h"
#include "platform/runtime.h"

namespace vorlo {
namespace {

using namespace std::chrono_literals;

// One run of the app on a data directory.
struct AppRun {
    AppRun(const fakes::TempDir& dir, http::Transport& exchange, std::string binance_base = {})
        : state(std::make_unique<AppState>(AppEnv{
              .runtime = runtime,
              .shell = shell,
              .secrets = secrets,
              .data_dir = DataDir(dir.path()),
              .settings = {.env = app::fixed_env(
                               {{"OVALD_FENU_BINANCE_FUTURES_BASE", std::move(binance_base)}}),
                           .testnet = false},
              .exchange_transport = &exchange})) {}
    Runtime runtime;
    fakes::FakeShell shell;
    MemorySecretStore secrets;
    std::unique_ptr<AppState> state;
};

// A preload at start-up whose reads go unanswered (Binance's time and market
// rules held back for a minute, over a client with no time limit of its own)
// holds no quit: the run ends at once and nothing of theirs was answered.
TEST(Quit, WaitsForNoPreloadRead) {
    fakes::FakeBinance binance;
    std::promise<void> release;
    const std::shared_future<void> held = release.get_future().share();
    std::atomic<int> arrived{0};
    std::promise<void> both_asked;
    for (const char* path : {"/fapi/v1/time", "/fapi/v1/exchangeInfo"})
        binance.http().on("GET", path, [&](const fakes::RecordedRequest&) {
            if (++arrived == 2) both_asked.set_value();
            return fakes::ScriptedResponse{.status = 503, .held = held};
        });
    http::Client no_time_limit({.total_timeout = 0ms});
    fakes::TempDir dir;
    AppRun run(dir, no_time_limit, binance.base_url());
    start_market_preload(*run.state);
    ASSERT_EQ(both_asked.get_future().wait_for(60s), std::future_status::ready)
        << "the preload never asked";
    run.state.reset();
    EXPECT_EQ(binance.http().answered(), 0u) << "the quit waited for the preload's answers";
    release.set_value();
}

// What the store refused while the disk was full (the kill switch's day, a
// strategy bot's stop, a paper close) is written by the quit that follows
// the disk's freeing, before the next tick could: the next run finds it.
TEST(Quit, WritesWhatTheStoreRefusedBeforeItEnds) {
    fakes::TempDir dir;
    fakes::OfflineTransport offline;
    const std::string id = "sb_quitquitquit";
    uint64_t today = 0;
    {
        AppRun run(dir, offline);
        auto& s = *run.state;
        bot::strategy::model::StrategyBot b;
        b.id = id;
        b.config.name = "paper";
        b.config.exchange_id = "binance";
        b.config.symbol = "BTCUSDT";
        b.config.budget = 200;
        b.config.params = bot::strategy::model::DcaParams{};
        b.run_state = bot::strategy::model::BotRunState::Armed;
        s.strategy.put_bot(b);
        ASSERT_TRUE(bot::strategy::engine::write_bot(s.strategy_env, b).ok());

        fakes::FullDisk disk(s.store, dir.path());
        disk.fill();
        s.bots.trip_kill_switch();
        ASSERT_TRUE(s.commands.call("strategy_stop", Json{{"id", id}}).ok());
        bot::model::OpenPosition p;
        p.signal_id = "sig-q";
        p.bot_kind = bot::model::BotKind::Futures;
        p.symbol = "BTCUSDT";
        p.entry = 100;
        p.qty = 1;
        auto rec = bot::engine::trade_record(p, "sl", 95, 1'000);
        s.engine.book().close_with_record(p, rec);
        ASSERT_EQ(s.engine.book().unsettled(), 1u);
        today = static_cast<uint64_t>(system_clock().now_ms()) / 86'400'000 * 86'400'000;
        disk.make_room();
    }
    AppRun next(dir, offline);
    auto& s = *next.state;
    s.bots.restore();
    EXPECT_EQ(s.bots.tripped_day(), today) << "the kill switch's day";
    auto stored = s.store.strategy(*s.data_dir.path(),
                                   [](store::Db& db) { return store::strategy::load_restore(db); });
    ASSERT_TRUE(stored.ok()) << stored.error();
    ASSERT_EQ(stored->bots.size(), 1u);
    EXPECT_EQ(stored->bots[0].run_state, bot::strategy::model::BotRunState::Stopped)
        << "the strategy bot's stop";
    auto trades = s.store.list_trades(*s.data_dir.path(), 10);
    ASSERT_TRUE(trades.ok());
    ASSERT_EQ(trades->size(), 1u) << "the paper close";
    EXPECT_EQ((*trades)[0].signal_id, "sig-q");
}

}  // namespace
}  // namespace vorlo
