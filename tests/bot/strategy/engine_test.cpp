// The strategy phase against the fake Binance: bots run on paper through the
// tick, every fill and closed cycle is written, a failed write is carried to
// the next one, and a restart brings back the same state.
#include "bot/strategy/engine.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "bot/strategy/manager/views.h"
#include "engine_fixture.h"
#include "fakes/full_disk.h"

namespace vorlo::bot::strategy {
namespace {

namespace t = testing;
using model::BotRunState;
using model::ExitReason;
using t::at_minute;
using t::EngineRun;

// 100 until minute 7, 99 (the first safety order) until minute 10, then 102
// (the take profit), then 101.
double dca_path(int k) {
    return k < 7 ? 100 : k < 10 ? 99 : k < 12 ? 102 : 101;
}

class StrategyEngine : public ::testing::Test {
  protected:
    fakes::TempDir dir;
    fakes::FakeBinance binance;
    uint64_t now = at_minute(6);
    std::unique_ptr<EngineRun> run = std::make_unique<EngineRun>(dir, binance, now);

    model::StrategyBot dca = t::dca_bot("sb_dcadcadcadca", 1);
    model::StrategyBot grid = [] {
        auto g = t::grid_bot("sb_gridgridgrid", 2);
        g.config.symbol = "ETHUSDT";
        return g;
    }();

    void SetUp() override {
        t::add_minutes(binance, "BTCUSDT", 0, 40, dca_path);
        t::add_minutes(binance, "ETHUSDT", 0, 40, [](int k) { return k % 2 ? 100.5 : 99.5; });
        run->add(dca);
        run->add(grid);
    }
    void phase_at(int minute) {
        now = at_minute(minute);
        engine::strategy_phase(run->env);
    }
    void restart() {
        run = std::make_unique<EngineRun>(dir, binance, now);
        engine::restore(run->env);
    }
    int64_t fills_of(const std::string& id) {
        return run->count("SELECT COUNT(*) FROM strategy_fills WHERE bot_id = '" + id + "'");
    }
    int64_t samples_of(const std::string& id) {
        return run->count("SELECT COUNT(*) FROM strategy_equity WHERE bot_id = '" + id + "'");
    }
};

TEST_F(StrategyEngine, BotsRunThroughTheTickAndWriteEveryFillAndClosedCycle) {
    phase_at(6);
    // The first walk sees the last closed minute only.
    ASSERT_TRUE(run->manager.has_open_cycle(dca.id));
    ASSERT_TRUE(run->manager.has_open_cycle(grid.id));
    EXPECT_EQ(run->manager.bot(dca.id)->run_state, BotRunState::InCycle);
    EXPECT_EQ(run->manager.cycle_last_close_ms(dca.id), t::kEngineT0 + 6 * 60'000 - 1);
    EXPECT_EQ(fills_of(dca.id), 1);
    EXPECT_GT(run->count("SELECT COUNT(*) FROM strategy_orders WHERE bot_id = '" + dca.id +
                         "' AND state = 'open'"),
              0);
    EXPECT_EQ(run->count("SELECT last_close_ms FROM strategy_cursors WHERE symbol = 'BTCUSDT'"),
              int64_t(t::kEngineT0 + 6 * 60'000 - 1));

    // Within 61.5 s of the last close nothing is asked for.
    now = at_minute(6) + 30'000;
    engine::strategy_phase(run->env);
    EXPECT_EQ(fills_of(dca.id), 1);

    phase_at(12);
    auto bot = *run->manager.bot(dca.id);
    EXPECT_EQ(bot.cycles_done, 1u);
    EXPECT_GT(bot.realized_quote, 0);
    EXPECT_TRUE(run->has_note(dca.id, "cycleClosed"));
    EXPECT_EQ(run->count("SELECT COUNT(*) FROM strategy_cycles WHERE bot_id = '" + dca.id +
                         "' AND seq = 1 AND exit_reason = 'tp' AND state_json IS NULL"),
              1);
    // base, safety order, take profit, and the base of the second cycle.
    EXPECT_EQ(fills_of(dca.id), 4);
    EXPECT_EQ(run->manager.cycle_last_close_ms(dca.id), t::kEngineT0 + 12 * 60'000 - 1);
    EXPECT_EQ(run->count("SELECT COUNT(*) FROM strategy_orders WHERE bot_id = '" + dca.id +
                         "' AND seq = 1 AND state = 'open'"),
              0);
}

TEST_F(StrategyEngine, RestartBringsBackTheSameStateAndGoesOn) {
    phase_at(6);
    phase_at(12);
    const auto before = run->manager.open_cycle_snapshots();
    const auto orders_before = run->manager.open_orders(dca.id);
    ASSERT_EQ(before.size(), 2u);

    restart();
    const auto after = run->manager.open_cycle_snapshots();
    ASSERT_EQ(after.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(after[i].cycle, before[i].cycle);
        EXPECT_EQ(after[i].bot.run_state, BotRunState::InCycle);
        EXPECT_EQ(after[i].bot.cycles_done, before[i].bot.cycles_done);
        EXPECT_EQ(after[i].bot.realized_quote, before[i].bot.realized_quote);
        EXPECT_EQ(after[i].mark, before[i].mark);
    }
    EXPECT_EQ(run->manager.open_orders(dca.id), orders_before);
    EXPECT_EQ(run->loop_starts, 1);
    // The closed first cycle stays closed; the walk resumes from the cursor.
    phase_at(14);
    EXPECT_EQ(run->manager.bot(dca.id)->cycles_done, 1u);
    EXPECT_EQ(run->manager.cycle_last_close_ms(dca.id), t::kEngineT0 + 14 * 60'000 - 1);
    EXPECT_EQ(fills_of(dca.id), 4);
}

TEST_F(StrategyEngine, FailedWriteIsWrittenWithTheNextOneWithoutDuplicates) {
    phase_at(6);
    run->exec("ALTER TABLE strategy_fills RENAME TO fills_away");
    phase_at(12);
    EXPECT_TRUE(run->has_note(dca.id, "storeWriteFailed"));
    EXPECT_EQ(run->count("SELECT COUNT(*) FROM strategy_cycles WHERE closed_at IS NOT NULL"), 0);
    run->exec("ALTER TABLE fills_away RENAME TO strategy_fills");
    phase_at(14);
    EXPECT_EQ(fills_of(dca.id), 4);
    EXPECT_EQ(run->count("SELECT COUNT(*) FROM (SELECT client_id FROM strategy_fills GROUP BY "
                         "client_id HAVING COUNT(*) > 1)"),
              0);
    EXPECT_EQ(run->count("SELECT COUNT(*) FROM strategy_cycles WHERE bot_id = '" + dca.id +
                         "' AND seq = 1 AND closed_at IS NOT NULL"),
              1);
    // A restart finds the first cycle closed.
    restart();
    EXPECT_EQ(run->manager.bot(dca.id)->cycles_done, 1u);
    EXPECT_EQ(run->manager.open_cycle_snapshots().front().cycle.core.seq, 2u);
}

int count_commit(void* n) {
    ++*static_cast<int*>(n);
    return 0;
}

TEST_F(StrategyEngine, OnePhaseStoresEveryWalkAndCursorInOneCommit) {
    phase_at(6);
    const int64_t grid_samples = samples_of(grid.id);
    int commits = 0;
    ASSERT_TRUE(run->store
                    .strategy(*run->data_dir.path(),
                              [&](store::Db& db) -> Status {
                                  sqlite3_commit_hook(db.handle(), count_commit, &commits);
                                  return {};
                              })
                    .ok());
    phase_at(12);  // two groups, a closed cycle and a new one
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(fills_of(dca.id), 4);
    EXPECT_EQ(samples_of(grid.id), grid_samples + 6);
    for (const char* sym : {"BTCUSDT", "ETHUSDT"})
        EXPECT_EQ(run->count(std::string("SELECT last_close_ms FROM strategy_cursors WHERE "
                                         "symbol = '") +
                             sym + "'"),
                  int64_t(t::kEngineT0 + 12 * 60'000 - 1))
            << sym;
}

TEST_F(StrategyEngine, OneBotsFailedWriteCostsOnlyItsOwnRowsUntilTheNextWrite) {
    phase_at(6);
    const int64_t grid_samples = samples_of(grid.id);
    run->exec(
        "CREATE TRIGGER no_dca_fill BEFORE INSERT ON strategy_fills WHEN NEW.bot_id = "
        "'sb_dcadcadcadca' BEGIN SELECT RAISE(ABORT, 'refused'); END");
    phase_at(12);
    EXPECT_TRUE(run->has_note(dca.id, "storeWriteFailed"));
    EXPECT_FALSE(run->has_note(grid.id, "storeWriteFailed"));
    EXPECT_EQ(fills_of(dca.id), 1);
    EXPECT_EQ(samples_of(grid.id), grid_samples + 6);
    run->exec("DROP TRIGGER no_dca_fill");
    phase_at(14);
    EXPECT_EQ(fills_of(dca.id), 4);
    EXPECT_EQ(run->count("SELECT COUNT(*) FROM (SELECT client_id FROM strategy_fills GROUP BY "
                         "client_id HAVING COUNT(*) > 1)"),
              0);
    EXPECT_EQ(run->count("SELECT COUNT(*) FROM strategy_cycles WHERE bot_id = '" + dca.id +
                         "' AND seq = 1 AND closed_at IS NOT NULL"),
              1);
}

TEST_F(StrategyEngine, FeedWithoutBarsPausesItsBotsAfterThreeMinutes) {
    auto lone = t::dca_bot("sb_lonelonelone", 3);
    lone.config.symbol = "XRPUSDT";
    run->add(lone);
    phase_at(6);
    EXPECT_EQ(run->manager.paused_reason(lone.id), "priceStale");
    EXPECT_TRUE(run->has_note(lone.id, "priceStale"));
    EXPECT_FALSE(run->manager.paused_reason(dca.id));
    // Bars again: the pause clears at the walk.
    t::add_minutes(binance, "XRPUSDT", 0, 40, dca_path);
    phase_at(8);
    EXPECT_FALSE(run->manager.paused_reason(lone.id));
    EXPECT_TRUE(run->manager.has_open_cycle(lone.id));
}

TEST_F(StrategyEngine, CloseAllStopsEveryBotAndClosesOpenCycles) {
    phase_at(6);
    auto idle = t::dca_bot("sb_idleidleidle", 3);
    run->add(idle);
    now = at_minute(6) + 10'000;
    const auto n = engine::force_close_all(run->env, "DailyStop");
    EXPECT_EQ(n, (engine::CloseCounts{2, 0}));
    for (const auto& b : run->manager.bots()) EXPECT_EQ(b.run_state, BotRunState::Stopped);
    EXPECT_FALSE(run->manager.any_active());
    EXPECT_EQ(run->count("SELECT COUNT(*) FROM strategy_cycles WHERE exit_reason = 'manual'"), 2);
    EXPECT_EQ(run->count("SELECT COUNT(*) FROM strategy_bots WHERE run_state = 'stopped'"), 3);
}

// Stopping and closing act whatever the disk says; what the store refused is
// written again once it takes writes, so a restart finds the bots stopped
// and their cycles closed.
TEST_F(StrategyEngine, AStopAndCloseTheStoreRefusedAreWrittenOnceItTakesWrites) {
    phase_at(6);
    ASSERT_TRUE(run->manager.has_open_cycle(dca.id));
    fakes::FullDisk disk(run->store, dir.path());
    disk.fill();
    now = at_minute(6) + 10'000;
    EXPECT_EQ(engine::force_close_all(run->env, "manual"), (engine::CloseCounts{2, 0}));
    EXPECT_FALSE(run->manager.any_active());
    EXPECT_TRUE(run->has_note(dca.id, "storeWriteFailed"));
    engine::retry_unsaved(run->env);  // the disk is still full
    EXPECT_EQ(run->count("SELECT COUNT(*) FROM strategy_bots WHERE run_state = 'stopped'"), 0);
    disk.make_room();
    engine::retry_unsaved(run->env);
    EXPECT_EQ(run->count("SELECT COUNT(*) FROM strategy_bots WHERE run_state = 'stopped'"), 2);
    EXPECT_EQ(run->count("SELECT COUNT(*) FROM strategy_cycles WHERE closed_at IS NULL"), 0);
    EXPECT_TRUE(run->manager.unsaved_ids().empty());
    restart();
    EXPECT_FALSE(run->manager.any_active());
    EXPECT_TRUE(run->manager.open_cycle_snapshots().empty());
}

TEST_F(StrategyEngine, UnpricedCloseBecomesAPendingCloseRetriedByThePhase) {
    phase_at(6);
    // No exchange price and a bar 181 s old.
    now = at_minute(6) + 181'000;
    auto r = engine::close_one_locked(run->env, dca.id, ExitReason::Manual, false);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "priceUnavailable");
    auto n = engine::close_ids_locked(run->env, {dca.id}, ExitReason::Manual, false);
    EXPECT_EQ(n.failed, 1u);
    ASSERT_EQ(run->manager.pending_closes().size(), 1u);
    // With prefer-feed the old mark serves.
    EXPECT_TRUE(*engine::close_one_locked(run->env, grid.id, ExitReason::PortfolioDd, true));

    phase_at(10);
    EXPECT_TRUE(run->manager.pending_closes().empty());
    EXPECT_FALSE(run->manager.has_open_cycle(dca.id));
    EXPECT_EQ(run->manager.bot(dca.id)->run_state, BotRunState::Stopped);
}

TEST_F(StrategyEngine, RestoreReportsUnreadableRowsAndKeepsUnreadableClosesAside) {
    phase_at(6);
    run->exec("UPDATE strategy_cycles SET state_json = '{' WHERE bot_id = 'sb_gridgridgrid'");
    run->exec(
        "INSERT INTO strategy_bots (id, kind, name, exchange_id, market, symbol, side, "
        "config_json, run_state, budget, peak_equity, created_at, updated_at) VALUES "
        "('sb_brokenbroken', 'dca', 'x', 'binance', 'futures', 'BTCUSDT', 'long', 'nope', "
        "'armed', 1, 1, 0, 0)");
    run->exec("INSERT INTO meta (key, value) VALUES ('strategy_pending_close', '[1]')");
    restart();
    EXPECT_TRUE(run->has_note(grid.id, "cycleRestoreFailed"));
    EXPECT_EQ(run->manager.bot(grid.id)->run_state, BotRunState::Stopped);
    EXPECT_EQ(run->manager.bot(dca.id)->run_state, BotRunState::InCycle);
    ASSERT_EQ(run->skips.size(), 2u);
    EXPECT_EQ(run->skips[0].detail, "sb_brokenbroken config");
    EXPECT_EQ(run->skips[1].detail, "sb_gridgridgrid cycle 1");
    EXPECT_EQ(run->skips[1].kind, "ETHUSDT");
    EXPECT_EQ(run->count("SELECT COUNT(*) FROM meta WHERE key = 'strategy_pending_close' AND "
                         "value = '[1]'"),
              1);
    EXPECT_EQ(run->count("SELECT COUNT(*) FROM meta WHERE key LIKE "
                         "'strategy_pending_close.unreadable.%' AND value = '[1]'"),
              1);
}

TEST_F(StrategyEngine, RestoreKeepsPendingClosesOfOpenCyclesAndHoldsBackRefusedBots) {
    phase_at(6);
    run->exec(
        "INSERT INTO meta (key, value) VALUES ('strategy_pending_close', "
        "'{\"sb_dcadcadcadca\":\"tp\",\"sb_nobodynobody\":\"manual\"}')");
    now = at_minute(7);
    run = std::make_unique<EngineRun>(dir, binance, now);
    run->env.reservation_check = [](const model::StrategyBot& b) -> std::optional<std::string> {
        if (b.config.symbol == "ETHUSDT") return "budgetCapReached|1|2";
        return std::nullopt;
    };
    engine::restore(run->env);
    auto pending = run->manager.pending_closes();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].first, dca.id);
    EXPECT_EQ(run->count("SELECT COUNT(*) FROM meta WHERE value = '{\"sb_dcadcadcadca\":\"tp\"}'"),
              1);
    EXPECT_TRUE(run->has_note(grid.id, "resumeRefused"));
    EXPECT_EQ(run->manager.bot(grid.id)->run_state, BotRunState::Stopped);
    EXPECT_EQ(run->count("SELECT COUNT(*) FROM strategy_bots WHERE id = 'sb_gridgridgrid' AND "
                         "run_state = 'stopped'"),
              1);
}

// A bot that a restart leaves stopped shows the refusal as its pause reason
// (the list and the bot's page show it) while the refusal holds, also once
// its open cycle walks on fresh bars; once nothing refuses it any more the
// reason is gone, and the bot stays stopped until it is started.
TEST_F(StrategyEngine, RefusedResumeShowsItsReasonInTheViewWhileItHolds) {
    phase_at(6);
    run = std::make_unique<EngineRun>(dir, binance, now);
    std::optional<std::string> blocked = "riskConfigUnreadable";
    run->env.trading_blocked = [&] { return blocked; };
    run->manager.set_resume_check(
        [&](const model::StrategyBot& b) { return engine::resume_refusal(run->env, b); });
    engine::restore(run->env);
    const auto shown = [&](const std::string& id) {
        auto v = view(run->manager, id, now);
        return v ? v->pause_reason : std::optional<std::string>("no view");
    };
    for (const auto* id : {&dca.id, &grid.id}) {
        EXPECT_EQ(run->manager.bot(*id)->run_state, BotRunState::Stopped);
        EXPECT_EQ(shown(*id), "riskConfigUnreadable") << *id;
    }
    ASSERT_TRUE(run->manager.has_open_cycle(dca.id));
    phase_at(8);
    EXPECT_GT(run->manager.cycle_last_close_ms(dca.id), t::kEngineT0 + 6 * 60'000);
    EXPECT_EQ(shown(dca.id), "riskConfigUnreadable");
    // While it holds, its note stays among the alerts and on the bot.
    run->manager.drop_lapsed_refusals();
    EXPECT_TRUE(run->has_note(dca.id, "resumeRefused"));

    blocked.reset();
    for (const auto* id : {&dca.id, &grid.id}) {
        EXPECT_EQ(shown(*id), std::nullopt) << *id;
        EXPECT_EQ(run->manager.bot(*id)->run_state, BotRunState::Stopped);
        EXPECT_FALSE(view(run->manager, *id, now)->accepting_new_cycles);
    }
    // Its note goes with it, as the page reads the notes and the bot.
    run->manager.drop_lapsed_refusals();
    for (const auto* id : {&dca.id, &grid.id}) {
        EXPECT_FALSE(run->has_note(*id, "resumeRefused")) << *id;
        const auto last = view(run->manager, *id, now)->last_note;
        EXPECT_TRUE(!last || last->key != "resumeRefused") << *id;
        EXPECT_EQ(run->manager.paused_reason(*id), std::nullopt) << *id;
    }
}

// A refusal mended while another one now holds (the risk file read again,
// the balance in it leaving the bot over the budget cap): the bot's note and
// pause name the reason that holds now, not the one from the start.
TEST_F(StrategyEngine, RefusedResumeNamesTheReasonThatHoldsNow) {
    phase_at(6);
    run = std::make_unique<EngineRun>(dir, binance, now);
    std::optional<std::string> blocked = "riskConfigUnreadable";
    run->env.trading_blocked = [&] { return blocked; };
    run->env.reservation_check = [&](const model::StrategyBot& b) -> std::optional<std::string> {
        if (b.id == grid.id) return "budgetCapReached|300|250";
        return std::nullopt;
    };
    run->manager.set_resume_check(
        [&](const model::StrategyBot& b) { return engine::resume_refusal(run->env, b); });
    engine::restore(run->env);
    const auto refusals = [&](const std::string& id) {
        std::vector<std::string> out;
        for (const auto& n : run->manager.notes())
            if (n.bot_id == id && n.key == "resumeRefused") out.push_back(n.detail.value_or(""));
        return out;
    };
    ASSERT_EQ(refusals(grid.id), std::vector<std::string>{"riskConfigUnreadable"});

    blocked.reset();
    run->manager.drop_lapsed_refusals();
    EXPECT_EQ(refusals(grid.id), std::vector<std::string>{"budgetCapReached|300|250"});
    EXPECT_EQ(run->manager.paused_reason(grid.id), "budgetCapReached");
    const auto v = view(run->manager, grid.id, now);
    ASSERT_TRUE(v && v->last_note);
    EXPECT_EQ(v->last_note->key, "resumeRefused");
    EXPECT_EQ(v->last_note->detail, "budgetCapReached|300|250");
    EXPECT_EQ(v->pause_reason, "budgetCapReached");
    EXPECT_EQ(run->manager.bot(grid.id)->run_state, BotRunState::Stopped);
    // The other bot's refusal lapsed with nothing else holding it: gone.
    EXPECT_TRUE(refusals(dca.id).empty());
    EXPECT_EQ(run->manager.paused_reason(dca.id), std::nullopt);

    // Once the cap has room the refusal lapses as any other.
    run->env.reservation_check = nullptr;
    run->manager.drop_lapsed_refusals();
    EXPECT_TRUE(refusals(grid.id).empty());
    EXPECT_EQ(view(run->manager, grid.id, now)->pause_reason, std::nullopt);
}

TEST_F(StrategyEngine, UnreadableLiveStateResumesNoBot) {
    phase_at(6);
    run = std::make_unique<EngineRun>(dir, binance, now);
    run->env.stored_live_ids = [] { return std::optional<std::set<std::string>>{}; };
    engine::restore(run->env);
    EXPECT_TRUE(run->has_note(dca.id, "liveStateUnreadable"));
    EXPECT_EQ(run->manager.bot(dca.id)->run_state, BotRunState::Stopped);
    // Its open cycle is still held and walked.
    EXPECT_TRUE(run->manager.has_open_cycle(dca.id));
}

TEST(StrategyEngineParts, FundingLandsOnItsBarAndMissingRatesMarkTheEightHourBar) {
    StrategyManager m;
    store::StoreManager s;
    DataDir d(Err{"appDataDirUnavailable"});
    engine::EngineEnv env{.manager = m, .store = s, .data_dir = d};
    const uint64_t eight = t::kEngineT0;
    auto bars = [&] {
        std::vector<model::Bar> v;
        for (int k = -1; k <= 1; ++k) {
            model::Bar b;
            b.open_ms = eight + k * 60'000;
            b.close_ms = b.open_ms + 59'999;
            b.open = b.high = b.low = b.close = 100;
            v.push_back(b);
        }
        return v;
    };
    auto none = bars();
    engine::attach_funding(env, "BTCUSDT", none);
    EXPECT_TRUE(none[1].funding_unknown);
    EXPECT_FALSE(none[0].funding_unknown || none[2].funding_unknown);

    env.funding = [&](std::string_view, uint64_t, uint64_t,
                      uint32_t) -> Result<std::vector<binance::FundingRow>> {
        return std::vector<binance::FundingRow>{{eight + 5, 0.0001}, {eight + 7, 0.0002}};
    };
    auto paid = bars();
    engine::attach_funding(env, "BTCUSDT", paid);
    ASSERT_TRUE(paid[1].funding);
    EXPECT_DOUBLE_EQ(*paid[1].funding, 0.0003);
    EXPECT_FALSE(paid[1].funding_unknown);
}

TEST(StrategyEngineParts, DayKeysAreUtcDates) {
    EXPECT_EQ(engine::day_key(0), "strategy_equity_day.19700101");
    EXPECT_EQ(engine::day_key(1'709'251'200'000), "strategy_equity_day.20240301");
    EXPECT_EQ(engine::day_key(1'709'337'599'999), "strategy_equity_day.20240301");
    EXPECT_EQ(engine::close_reason("DailyStop"), ExitReason::Manual);
    EXPECT_EQ(engine::close_reason("remoteKill"), ExitReason::RemoteKill);
}

TEST(StrategyEngineParts, WritesWithoutADataDirNoteAndKeepTheRows) {
    StrategyManager m;
    store::StoreManager s;
    DataDir d(Err{"appDataDirUnavailable"});
    engine::EngineEnv env{.manager = m, .store = s, .data_dir = d};
    auto bot = t::dca_bot();
    venue::PaperVenue v;
    walk::Batch b;
    b.equity.push_back({.ts = 1});
    engine::persist(env, bot, v, std::nullopt, std::move(b));
    ASSERT_EQ(m.notes().size(), 1u);
    EXPECT_EQ(m.notes()[0].key, "storeWriteFailed");
    EXPECT_EQ(m.notes()[0].detail, "app data dir unavailable");
    EXPECT_EQ(m.take_unwritten(bot.id).equity.size(), 1u);
}

}  // namespace
}  // namespace vorlo::bot::strategy
