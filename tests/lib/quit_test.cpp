// The end of a run, as a quit reaches it when the window's loop returns: the
// app's state goes, first stopping the run time. It waits for no read whose
// answer no longer matters, and it writes what the store refused meanwhile.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/env.h"
#include "bot/engine/record.h"
#include "bot/strategy/engine.h"
#include "bot/strategy/store/strategy.h"
#include "fakes/fake_binance.h"
#include "fakes/fake_shell.h"
#include "fakes/fake_venue_api.h"
#include "fakes/full_disk.h"
#include "fakes/offline_transport.h"
#include "fakes/temp_dir.h"
#include "lib/app_state.h"
#include "lib/setup.h"
#include "platform/keychain.h"
#include "platform/runtime.h"
#include "vault/commands.h"

namespace vorlo {
namespace {

using namespace std::chrono_literals;

// One run of the app on a data directory, with these process settings.
struct AppRun {
    AppRun(const fakes::TempDir& dir, http::Transport& exchange,
           std::map<std::string, std::string, std::less<>> env = {})
        : state(std::make_unique<AppState>(
              AppEnv{.runtime = runtime,
                     .shell = shell,
                     .secrets = secrets,
                     .data_dir = DataDir(dir.path()),
                     .settings = {.env = app::fixed_env(std::move(env)), .testnet = false},
                     .exchange_transport = &exchange})) {}
    Runtime runtime;
    fakes::FakeShell shell;
    MemorySecretStore secrets;
    std::unique_ptr<AppState> state;
};

// Every answer to these reads of `server` is held back until the holder
// goes (a minute at most); `asked` is set once each was asked.
class HeldReads {
  public:
    HeldReads(fakes::FakeHttpServer& server, std::vector<std::string> paths)
        : server_(server), left_(paths.size()) {
        for (const auto& path : paths)
            server.on("GET", path, [this, path](const fakes::RecordedRequest&) {
                {
                    std::lock_guard lk(mu_);
                    if (asked_paths_.insert(path).second && --left_ == 0) asked_.set_value();
                }
                return fakes::ScriptedResponse{.status = 503, .held = held_};
            });
    }
    ~HeldReads() { release_.set_value(); }
    bool wait_asked() { return asked_.get_future().wait_for(60s) == std::future_status::ready; }
    size_t answered() const { return server_.answered(); }

  private:
    fakes::FakeHttpServer& server_;
    std::promise<void> release_;
    std::shared_future<void> held_ = release_.get_future().share();
    std::mutex mu_;
    std::set<std::string> asked_paths_;
    size_t left_;
    std::promise<void> asked_;
};

// A preload at start-up whose reads go unanswered (Binance's time and market
// rules held back, over a client with no time limit of its own) holds no
// quit: the run ends at once and nothing of theirs was answered.
TEST(Quit, WaitsForNoPreloadRead) {
    fakes::FakeBinance binance;
    HeldReads held(binance.http(), {"/fapi/v1/time", "/fapi/v1/exchangeInfo"});
    http::Client no_time_limit({.total_timeout = 0ms});
    fakes::TempDir dir;
    AppRun run(dir, no_time_limit, {{"OVALD_FENU_BINANCE_FUTURES_BASE", binance.base_url()}});
    start_market_preload(*run.state);
    ASSERT_TRUE(held.wait_asked()) << "the preload never asked";
    run.state.reset();
    EXPECT_EQ(held.answered(), 0u) << "the quit waited for the preload's answers";
}

// The same for the preload an unlock starts, of a unified-client venue's
// markets (OKX's list held back).
TEST(Quit, WaitsForNoUnlockPreloadOfAVenuesMarkets) {
    setenv("OVALD_FENU_VENUE_SANDBOX", "1", 1);
    fakes::FakeBinance binance;
    fakes::FakeVenueApi okx("okx", "okx-key-0123456789", "okx-secret-0123456789", "okx-pass");
    HeldReads held(okx.http(), {okx.markets_path()});
    std::string hosts;
    for (const auto& [host, base] : okx.hosts())
        hosts += (hosts.empty() ? "" : ",") + host + "=" + base;
    http::Client no_time_limit({.total_timeout = 0ms});
    fakes::TempDir dir;
    AppRun run(dir, no_time_limit,
               {{"OVALD_FENU_BINANCE_FUTURES_BASE", binance.base_url()},
                {"OVALD_FENU_VENUE_HOSTS", hosts}});
    auto& s = *run.state;
    ASSERT_TRUE(s.commands.call("vault_create", {{"password", "vault-pass-1"}}).ok());
    vault::ExchangeCredential cred;
    cred.exchange_id = "okx";
    cred.label = "main";
    cred.api_key = SecretString(std::string_view("okx-key-0123456789"));
    cred.api_secret = SecretString(std::string_view("okx-secret-0123456789"));
    cred.passphrase = SecretString(std::string_view("okx-pass"));
    cred.permission = vault::CredentialPermission::TradeOnly;
    ASSERT_TRUE(s.vault.add(*vault::vault_path(s.data_dir), std::move(cred)).ok());
    ASSERT_TRUE(s.commands.call("vault_lock").ok());
    ASSERT_TRUE(s.commands.call("vault_unlock", {{"password", "vault-pass-1"}}).ok());
    ASSERT_TRUE(held.wait_asked()) << "the unlock's preload never asked for the markets";
    run.state.reset();
    EXPECT_EQ(held.answered(), 0u) << "the quit waited for the markets";
    unsetenv("OVALD_FENU_VENUE_SANDBOX");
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
