// Going live and off, creating a bot live from the start, arming after a
// restart, ending the pilot, the restore of unreadable records and the
// keeping of fills the store did not take.
#include "bot/strategy_live/golive.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <mutex>

#include "bot/strategy/manager/commands.h"
#include "bot/strategy/store/strategy.h"
#include "bot/strategy_live/status.h"
#include "bot/strategy_live/sync.h"
#include "bot/strategy_live/views.h"
#include "fakes/full_disk.h"
#include "live_fixture.h"

namespace vorlo::bot::strategy_live {
namespace {

namespace st = strategy::testing;
using strategy::model::BotRunState;
using testing::LiveRun;

class GoLive : public testing::LiveTest {
  protected:
    std::unique_ptr<strategy::commands::Env> cmds;

    void add_symbols() override {
        fake.add_symbol({.symbol = "ETHUSDT", .min_notional = "600"});
        fake.set_mark("ETHUSDT", 100);
        fake.add_symbol({.symbol = "SOLUSDT"});
        fake.set_mark("SOLUSDT", 100);
    }
    void SetUp() override {
        LiveTest::SetUp();
        cmds.reset(new strategy::commands::Env{run->run.manager});
        auto& e = *cmds;
        e.limits = [] { return risk::model::limits_for(risk::model::RiskLevel::Greedy); };
        e.balance = [] { return 100'000.0; };
        e.signal_capital = [] { return 0.0; };
        e.now_ms = [this] { return now; };
        e.data_dir = [this]() -> Result<std::string> { return dir.path().string(); };
        e.symbols = [](const std::string&, bool) {
            return std::vector<std::string>{"BTCUSDT", "ETHUSDT", "SOLUSDT"};
        };
        e.insert_bot = [this](const strategy::model::StrategyBot& b, uint64_t) -> Status {
            return run->run.store.strategy(dir.path(), [&](store::Db& db) {
                return store::strategy::save_bot(db, b, int64_t(now));
            });
        };
        run->env.commands = cmds.get();
    }
    Result<Json> on(std::string confirmation = "LIVE", std::optional<double> at_risk = 1000) {
        return strategy_set_live(run->env, id, true, confirmation, std::nullopt, at_risk);
    }
};

TEST_F(GoLive, EveryRefusalLeavesTheRecordsAsTheyWere) {
    EXPECT_EQ(on("live").error(), "liveConfirmRequired|LIVE");
    EXPECT_EQ(on("LIVE", std::nullopt).error(), "liveTermsRequired");
    EXPECT_EQ(on("LIVE", 999.99).error(), "liveTermsChanged|1000.00");
    EXPECT_EQ(strategy_set_live(run->env, id, true, "LIVE", "bybit", 1000).error(),
              "liveVenueNotDryRun|bybit");
    run->locked = true;
    EXPECT_EQ(on().error(), "liveNeedsTradeKey");
    run->locked = false;

    auto spot = dca;
    spot.id = "sb_spotspotspot";
    spot.config.market = strategy::model::MarketKind::Spot;
    put(spot);
    EXPECT_EQ(strategy_set_live(run->env, spot.id, true, "LIVE", std::nullopt, 1000).error(),
              "liveFuturesBinanceOnly");

    auto bare = dca;
    bare.id = "sb_barebarebare";
    bare.config.params.dca()->sl_pct.reset();
    put(bare);
    EXPECT_EQ(strategy_set_live(run->env, bare.id, true, "LIVE", std::nullopt, 1000).error(),
              "liveNeedsStop");

    auto eth = dca;
    eth.id = "sb_ethethetheth";
    eth.config.symbol = "ETHUSDT";
    put(eth);
    auto r = strategy_set_live(run->env, eth.id, true, "LIVE", std::nullopt, 1000);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().starts_with("liveOrderBelowMinNotional|612.00|100")) << r.error();

    fake.set_position("BTCUSDT", 0.1, 100);
    EXPECT_EQ(on().error(), "liveSymbolBusy");
    EXPECT_TRUE(run->live.snapshot().empty());
    fake.set_position("BTCUSDT", 0, 100);

    ASSERT_TRUE(on(" LIVE ").ok());
    auto twin = dca;
    twin.id = "sb_twintwintwin";
    put(twin);
    EXPECT_EQ(strategy_set_live(run->env, twin.id, true, "LIVE", std::nullopt, 1000).error(),
              "liveSymbolBusy");
    // Turning on again does not count against itself.
    EXPECT_TRUE(on().ok());
}

TEST_F(GoLive, OffCancelsTheStopAndArmingAsksForTheTermsAgain) {
    // Off for a bot that never went live: a disabled record, empty venue.
    auto off = strategy_set_live(run->env, id, false, "", std::nullopt, std::nullopt);
    ASSERT_TRUE(off.ok()) << off.error();
    EXPECT_EQ(run->live.get(id)->venue, "");
    EXPECT_EQ(strategy_arm_live(run->env, id, "LIVE", 1000).error(), "botNotLive");

    ASSERT_TRUE(on().ok());
    run->live.disarm(id);
    EXPECT_EQ(start_refusal(run->env, id), "liveArmRequired");
    EXPECT_EQ(strategy_arm_live(run->env, id, "LIVE", 5).error(), "liveTermsChanged|1000.00");
    auto armed = strategy_arm_live(run->env, id, "LIVE", 1000);
    ASSERT_TRUE(armed.ok()) << armed.error();
    EXPECT_TRUE((*armed)[0]["armed"].get<bool>());
    EXPECT_EQ(start_refusal(run->env, id), std::nullopt);

    // A stop left on the record is cancelled on the exchange when turning off.
    fake.set_position("BTCUSDT", 0.1, 100);
    auto placed = run->exchange.place_protective(testing::trade_credential("binance"), "BTCUSDT",
                                                 95, true, false);
    ASSERT_TRUE(placed.ok());
    fake.set_position("BTCUSDT", 0, 100);
    auto s = *run->live.get(id);
    s.stop_algo_id = placed->id;
    run->live.put(id, s);
    ASSERT_TRUE(strategy_set_live(run->env, id, false, "", std::nullopt, std::nullopt).ok());
    EXPECT_TRUE(fake.resting_stops("BTCUSDT").empty());
    EXPECT_FALSE(run->live.get(id)->enabled);
    EXPECT_FALSE(run->live.is_armed(id));

    // The pilot ends for a disabled mirror too.
    auto ended = strategy_end_pilot(run->env, id);
    ASSERT_TRUE(ended.ok());
    EXPECT_EQ(run->live.get(id)->pilot_cycles_left, 0u);
    EXPECT_EQ(strategy_end_pilot(run->env, "sb_nonenonenone").error(), "botUnknown");
}

// A switch the store refuses is answered with its error and neither the
// running mirror nor the stored records take it.
TEST_F(GoLive, ASwitchTheStoreRefusesIsAnsweredAndNotTaken) {
    fakes::FullDisk disk(run->run.store, dir.path());
    const auto refused = [&](const char* name, const std::function<Status()>& call) {
        const auto held = run->live.get(id);
        const bool armed = run->live.is_armed(id);
        const auto stored = read_stored(run->env).stored.states;
        disk.fill();
        auto st = call();
        disk.make_room();
        ASSERT_FALSE(st.ok()) << name;
        EXPECT_EQ(st.error(), "storeWriteFailed") << name;
        EXPECT_EQ(run->live.get(id), held) << name;
        EXPECT_EQ(run->live.is_armed(id), armed) << name;
        EXPECT_EQ(read_stored(run->env).stored.states, stored) << name;
    };
    auto status = [](Result<Json> r) -> Status {
        if (!r) return Err{r.error()};
        return {};
    };
    refused("on", [&] { return status(on()); });
    ASSERT_TRUE(on().ok());
    refused("end pilot", [&] { return status(strategy_end_pilot(run->env, id)); });
    EXPECT_GT(run->live.get(id)->pilot_cycles_left, 0u);

    auto cfg = dca.config;
    cfg.symbol = "SOLUSDT";
    const size_t bots = run->run.manager.bots().size();
    disk.fill();
    auto made = strategy_create_live(run->env, cfg, "LIVE", std::nullopt, 1000);
    disk.make_room();
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(run->run.manager.bots().size(), bots);
    EXPECT_EQ(run->live.snapshot().size(), 1u);
}

// Off acts at once whatever the disk says: the mirror is disarmed and off,
// the failed save is a note, and the records are written again by the next
// live pass once the store takes writes, so a restart finds the mirror off.
TEST_F(GoLive, OffTheStoreRefusesActsAtOnceAndLastsAcrossARestart) {
    ASSERT_TRUE(on().ok());
    fakes::FullDisk disk(run->run.store, dir.path());
    disk.fill();
    auto off = strategy_set_live(run->env, id, false, "", std::nullopt, std::nullopt);
    ASSERT_TRUE(off.ok()) << off.error();
    EXPECT_FALSE(run->live.is_armed(id));
    EXPECT_FALSE(run->live.get(id)->enabled);
    EXPECT_EQ(start_refusal(run->env, id), std::nullopt);
    bool noted = false;
    for (const auto& n : run->run.manager.notes()) noted |= n.key == "liveStateSaveFailed";
    EXPECT_TRUE(noted);
    EXPECT_TRUE(read_stored(run->env).stored.states.at(id).enabled);
    sync_all(run->env);  // the disk is still full
    disk.make_room();
    sync_all(run->env);
    EXPECT_FALSE(read_stored(run->env).stored.states.at(id).enabled);
    EXPECT_FALSE(run->live.save_failed());
}

TEST_F(GoLive, CreateLiveStoresTheBotOnlyAfterEveryCheck) {
    auto cfg = dca.config;
    cfg.name = "live dca";
    // The symbol is taken by a mirror that is on: nothing is stored.
    ASSERT_TRUE(on().ok());
    const size_t before = run->run.manager.bots().size();
    EXPECT_EQ(strategy_create_live(run->env, cfg, "LIVE", std::nullopt, 1000).error(),
              "liveSymbolBusy");
    EXPECT_EQ(run->run.manager.bots().size(), before);

    cfg.symbol = "SOLUSDT";
    auto made = strategy_create_live(run->env, cfg, "LIVE", std::nullopt, 1000);
    ASSERT_TRUE(made.ok()) << made.error();
    EXPECT_EQ(run->run.manager.bots().size(), before + 1);
    auto bot = run->run.manager.bot(made->id);
    ASSERT_TRUE(bot);
    EXPECT_EQ(bot->run_state, BotRunState::Stopped);
    auto rec = run->live.get(made->id);
    ASSERT_TRUE(rec);
    EXPECT_TRUE(rec->enabled);
    EXPECT_EQ(rec->pilot_cycles_left, 3u);
    EXPECT_EQ(rec->symbol, "SOLUSDT");
    EXPECT_TRUE(run->live.is_armed(made->id));
}

TEST_F(GoLive, UnreadableEntriesAreCopiedAsideAndOnlyTheirBotStops) {
    auto b = dca;
    b.run_state = BotRunState::Armed;
    put(b);
    LiveState good;
    good.enabled = true;
    good.last_sync_ms = now;
    std::string text = stored_text({{"sb_goodgoodgood", good}});
    text.insert(text.size() - 1, R"(,"sb_dcadcadcadca":{"enabled":true})");
    ASSERT_TRUE(run->run.store.set_meta(dir.path(), "strategy_live_state", text).ok());
    restore(run->env);
    EXPECT_EQ(run->run.manager.bot(id)->run_state, BotRunState::Stopped);
    EXPECT_TRUE(run->has_note(id, "liveStateUnreadable"));
    ASSERT_EQ(run->skips.size(), 1u);
    EXPECT_EQ(run->skips[0], "BTCUSDT restoreLiveBlocked " + id);
    auto restored = run->live.get("sb_goodgoodgood");
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->blind_since, now - 120'001);
    EXPECT_FALSE(run->live.is_armed("sb_goodgoodgood"));
    EXPECT_EQ(run->loops, 1);
    auto aside = run->run.count(
        "SELECT COUNT(*) FROM meta WHERE key LIKE 'strategy_live_state.unreadable.%'");
    EXPECT_EQ(aside, 1);
    EXPECT_EQ(stored_live_ids(run->env),
              (std::set<std::string>{"sb_dcadcadcadca", "sb_goodgoodgood"}));
}

// A pass in progress holds the phase lock: the end of the pilot does not
// wait for it, and the copy the pass puts back keeps the pilot ended.
TEST_F(GoLive, EndingThePilotDuringAPassIsKeptByThePass) {
    ASSERT_TRUE(on().ok());
    std::unique_lock pass(run->run.manager.phase_lock());
    LiveState older = *run->live.get(id);
    ASSERT_GT(older.pilot_cycles_left, 0u);
    auto ended = std::async(std::launch::async, [&] { return strategy_end_pilot(run->env, id); });
    ASSERT_EQ(ended.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    auto r = ended.get();
    ASSERT_TRUE(r.ok()) << r.error();
    run->live.put_back(id, older);
    pass.unlock();
    EXPECT_EQ(older.pilot_cycles_left, 0u);
    EXPECT_EQ(run->live.get(id)->pilot_cycles_left, 0u);
    EXPECT_EQ(read_stored(run->env).stored.states.at(id).pilot_cycles_left, 0u);
}

TEST_F(GoLive, AFillTheStoreDoesNotTakeIsKeptAndWrittenWithTheNext) {
    DataDir nowhere{Result<std::filesystem::path>(Err{"appDataDirUnavailable"})};
    LiveEnv broken{.live = run->live,
                   .strategy = run->run.manager,
                   .exchange = run->exchange,
                   .store = run->run.store,
                   .data_dir = nowhere,
                   .engine = run->run.env};
    broken.diag = [this](const std::string& l) { run->diags.push_back(l); };
    record_fill(broken, id, 1, std::string("osdcadcadca-1-1"), 11, 0.25, 100, "open");
    EXPECT_EQ(run->live.unwritten_count(), 1u);
    EXPECT_TRUE(run->has_note(id, "liveFillWriteFailed"));
    EXPECT_EQ(run->diags.size(), 1u);
    record_fill(run->env, id, 1, std::nullopt, 12, -0.25, 101, "close");
    EXPECT_EQ(run->live.unwritten_count(), 0u);
    const auto rows = run->fills(id);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].kind, "open");
    EXPECT_EQ(rows[1].kind, "close");
}

}  // namespace
}  // namespace vorlo::bot::strategy_live
