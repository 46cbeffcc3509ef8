// The live pass against the stateful fake Binance: a paper DCA bot goes
// live and its cycles are mirrored through entry, safety order, take profit
// and the next cycle; stops are placed, moved, refused and found filled;
// fills whose order answer was lost are still booked; a key reset holds the
// mirror; a restart starts blind and unarmed.
#include "bot/strategy_live/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <future>
#include <thread>

#include "bot/strategy/engine.h"
#include "bot/strategy_live/cycles.h"
#include "bot/strategy_live/golive.h"
#include "bot/strategy_live/hold.h"
#include "bot/strategy_live/report.h"
#include "bot/strategy_live/status.h"
#include "bot/strategy_live/views.h"
#include "live_fixture.h"
#include "store/store.h"

namespace vorlo::bot::strategy_live {
namespace {

using namespace std::chrono_literals;
namespace st = strategy::testing;
using strategy::model::BotRunState;
using testing::LiveRun;

// 100 until minute 7, 99 (the first safety order) until minute 10, 102 (the
// take profit) until minute 12, then 101.
double dca_path(int k) {
    return k < 7 ? 100 : k < 10 ? 99 : k < 12 ? 102 : 101;
}

class LiveSync : public testing::LiveTest {
  protected:
    // The price of minute `k`, the bars' and the mark's.
    virtual double path(int k) const { return dca_path(k); }
    void add_symbols() override {
        st::add_minutes(fake, "BTCUSDT", 0, 40, [this](int k) { return path(k); });
    }
    // Turns the mirror on as the page does, then starts the paper bot.
    void go_live() {
        auto terms = live_terms_of(dca.config, "binance");
        auto r = strategy_set_live(run->env, id, true, " LIVE ", std::nullopt,
                                   terms.margin_at_risk_usdt);
        ASSERT_TRUE(r.ok()) << r.error();
        auto b = *run->run.manager.bot(id);
        b.run_state = BotRunState::Armed;
        strategy::engine::save_bot(run->run.env, b);
        run->run.manager.put_bot(b);
    }
    // One engine tick at minute `k`: the strategy phase, then the live pass.
    void tick(int k) {
        now = st::at_minute(k);
        fake.set_mark("BTCUSDT", path(k));
        strategy::engine::strategy_phase(run->run.env);
        sync_all(run->env);
    }
    LiveState state() { return *run->live.get(id); }
    void restart() {
        run = std::make_unique<LiveRun>(dir, fake, now);
        strategy::engine::restore(run->run.env);
        restore(run->env);
    }
    // As the app starts: a mirrored bot is not resumed, and no mirror is armed.
    void restart_as_the_app() {
        run = std::make_unique<LiveRun>(dir, fake, now);
        run->run.env.stored_live_ids = [this] { return stored_live_ids(run->env); };
        strategy::engine::restore(run->run.env);
        restore(run->env);
    }
    void arm() {
        const double margin = live_terms_of(dca.config, "binance").margin_at_risk_usdt;
        auto r = strategy_arm_live(run->env, id, "LIVE", margin);
        ASSERT_TRUE(r.ok()) << r.error();
    }
    LiveView view() {
        auto v = views(run->env);
        EXPECT_EQ(v.size(), 1u);
        return v.empty() ? LiveView{} : v[0];
    }
    // The price of the bot's newest paper fill.
    double last_paper_fill_price() {
        auto r = run->run.store.strategy(
            *run->run.data_dir.path(), [&](store::Db& db) -> Result<double> {
                VORLO_ASSIGN_OR_RETURN(auto q, db.prepare("SELECT price FROM strategy_fills WHERE "
                                                          "bot_id = ?1 ORDER BY id DESC LIMIT 1"));
                q.bind(1, id);
                VORLO_ASSIGN_OR_RETURN(auto row, q.step());
                if (!row) return Err{"no paper fill"};
                double v = 0;
                VORLO_TRY(q.read(0, v));
                return v;
            });
        EXPECT_TRUE(r.ok()) << r.error();
        return r.value_or(-1);
    }
    // What the store held when the process died between the stop's placing
    // and the save of its id.
    void forget_the_stop() {
        auto s = state();
        s.stop_algo_id.reset();
        s.stop_px.reset();
        s.stop_confirmed = false;
        s.stop_checked_ms = 0;
        run->live.put(id, s);
        save(run->env);
    }
};

TEST_F(LiveSync, MirrorsACycleThroughEntrySafetyOrderTakeProfitAndTheNextCycle) {
    go_live();
    EXPECT_TRUE(run->live.is_armed(id));
    EXPECT_EQ(run->fill_sum(id), 0);

    tick(6);  // the paper base order: 5 units, mirrored at the pilot factor 0.05
    auto s = state();
    EXPECT_NEAR(s.cycle_factor, 0.05, 1e-12);
    EXPECT_NEAR(fake.position_amt("BTCUSDT"), 0.25, 0.003);
    EXPECT_NEAR(s.synced_qty, 0.25, 0.003);
    ASSERT_TRUE(s.stop_algo_id);
    ASSERT_EQ(fake.resting_stops("BTCUSDT").size(), 1u);
    const double first_stop = fake.resting_stops("BTCUSDT")[0];
    EXPECT_LT(first_stop, 100);
    EXPECT_EQ(fake.leverage("BTCUSDT"), 2);
    EXPECT_EQ(fake.margin_type("BTCUSDT"), "ISOLATED");

    tick(8);  // the safety order at 99: the paper position doubles, the stop moves
    s = state();
    EXPECT_NEAR(fake.position_amt("BTCUSDT"), 0.5, 0.005);
    ASSERT_EQ(fake.resting_stops("BTCUSDT").size(), 1u);
    EXPECT_NE(fake.resting_stops("BTCUSDT")[0], first_stop);
    EXPECT_TRUE(s.stale_stops.empty());

    tick(11);  // the take profit at 102, the second cycle's base: first flat
    s = state();
    EXPECT_NEAR(fake.position_amt("BTCUSDT"), 0, 1e-9);
    EXPECT_TRUE(fake.resting_stops("BTCUSDT").empty());
    EXPECT_FALSE(s.stop_algo_id);
    EXPECT_EQ(s.seq, 1u);

    tick(13);  // then the second cycle opens, one pilot cycle used up
    s = state();
    EXPECT_EQ(s.seq, 2u);
    EXPECT_EQ(s.pilot_cycles_left, 2u);
    EXPECT_GT(fake.position_amt("BTCUSDT"), 0);
    EXPECT_EQ(fake.resting_stops("BTCUSDT").size(), 1u);
    EXPECT_FALSE(s.halted);

    // Every real change is in the table; the first cycle is flat and won.
    EXPECT_NEAR(run->fill_sum(id), fake.position_amt("BTCUSDT"), 1e-9);
    const auto rows = run->fills(id);
    ASSERT_GE(rows.size(), 4u);
    EXPECT_EQ(rows[0].kind, "open");
    EXPECT_EQ(rows[0].client, "oscadcadca-1-1");
    EXPECT_EQ(rows[1].client, "oscadcadca-1-2");
    EXPECT_EQ(rows[2].kind, "close");
    auto summary = fill_summary(run->env, id);
    ASSERT_GE(summary.cycles.size(), 2u);
    EXPECT_EQ(summary.cycles[1].seq, 1u);
    EXPECT_TRUE(summary.cycles[1].closed);
    EXPECT_GT(summary.cycles[1].gross_usdt, 0);
    ASSERT_TRUE(summary.cycles[1].sim);
    EXPECT_EQ(summary.cycles[1].sim->exit_reason, "tp");
    EXPECT_GT(summary.realized_gross, 0);

    // The report matches the opens with the paper fills they followed.
    auto report = strategy_live_report(run->env, id);
    ASSERT_TRUE(report.ok()) << report.error();
    EXPECT_GE(report->summary.matched, 3u);
    EXPECT_EQ(report->rows.front().seq, 2u);

    auto v = views(run->env);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_TRUE(v[0].armed);
    EXPECT_EQ(v[0].venue, "binance");
    EXPECT_EQ(v[0].fills, rows.size());
    EXPECT_TRUE(owns_symbol(run->env, "BTCUSDT"));
    EXPECT_TRUE(locks_bot(run->env, id));
    // Not turned off while something real is held.
    EXPECT_EQ(strategy_set_live(run->env, id, false, "", std::nullopt, std::nullopt).error(),
              "liveCloseFirst");
}

TEST_F(LiveSync, AStopTheExchangeRefusesClosesThePositionAndHalts) {
    go_live();
    fake.refuse_algo_type("STOP_MARKET");
    tick(6);
    auto s = state();
    EXPECT_EQ(s.halted, "liveUnprotected");
    EXPECT_NEAR(fake.position_amt("BTCUSDT"), 0, 1e-9);
    EXPECT_FALSE(s.unprotected);
    EXPECT_TRUE(run->has_note(id, "liveUnprotected"));
    EXPECT_EQ(run->run.manager.bot(id)->run_state, BotRunState::Stopped);
    EXPECT_FALSE(run->run.manager.has_open_cycle(id));
    EXPECT_NEAR(run->fill_sum(id), 0, 1e-9);
    EXPECT_EQ(start_refusal(run->env, id), "liveHaltedStart");
}

TEST_F(LiveSync, AFiredStopClosesThePaperCycleAndPausesTheBot) {
    go_live();
    tick(6);
    const LiveState held = state();
    ASSERT_TRUE(fake.trigger_resting_stop("BTCUSDT"));
    tick(7);
    // A step cut off after its booking runs again from the old record: the
    // external fill is not booked twice.
    const LiveState after = state();
    run->live.put(id, held);
    sync_all(run->env);
    EXPECT_NEAR(run->fill_sum(id), 0, 1e-9);
    run->live.put(id, after);
    auto s = state();
    EXPECT_NEAR(s.synced_qty, 0, 1e-12);
    EXPECT_FALSE(s.stop_algo_id);
    EXPECT_TRUE(run->has_note(id, "liveStopFilled"));
    EXPECT_TRUE(run->has_note(id, "pausedAfterStop"));
    auto b = *run->run.manager.bot(id);
    EXPECT_EQ(b.run_state, BotRunState::Stopped);
    ASSERT_TRUE(b.stop_pause);
    EXPECT_EQ(b.stop_pause->seq, 1u);
    EXPECT_FALSE(run->run.manager.has_open_cycle(id));
    const auto rows = run->fills(id);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back().kind, "external");
    EXPECT_NEAR(run->fill_sum(id), 0, 1e-9);
    // The fill of its own stop, told apart from others' fills.
    EXPECT_EQ(rows.back().client, own_stop_fill_client(id));
    EXPECT_NE(rows.back().order_id, 0);
    EXPECT_EQ(booked_order_ids(run->env, id, true)->count(rows.back().order_id), 1u);
}

TEST_F(LiveSync, AnOrderWhoseAnswerWasLostIsStillBooked) {
    go_live();
    fake.lose_next_reply("POST", "/fapi/v1/order");
    tick(6);
    auto s = state();
    EXPECT_TRUE(run->has_note(id, "liveOrderFailed"));
    EXPECT_NEAR(fake.position_amt("BTCUSDT"), 0.25, 0.003);
    EXPECT_NEAR(s.synced_qty, 0.25, 0.003);
    EXPECT_NEAR(run->fill_sum(id), 0.25, 0.003);
    EXPECT_TRUE(s.stop_algo_id);
    // The next pass sends nothing again.
    const auto sent = fake.opening_client_ids().size();
    tick(7);
    EXPECT_EQ(fake.opening_client_ids().size(), sent);
}

// An account read that lists no position while the venue holds it, at a
// step's start or right after its order (an open, or a close the venue
// refused), is no proof the position is gone: a second read must agree
// first. The stop stays, nothing is booked, the cycle stays open and nothing
// halts.
TEST_F(LiveSync, APositionMissingFromOneReadKeepsItsStopAndItsCycle) {
    go_live();
    auto expect_kept = [&](const char* what, bool paper_open = true) {
        SCOPED_TRACE(what);
        const auto s = state();
        const double held = fake.position_amt("BTCUSDT");
        EXPECT_NEAR(held, 0.25, 0.003);
        EXPECT_NEAR(s.synced_qty, held, 1e-12);
        EXPECT_NEAR(run->fill_sum(id), held, 1e-12);
        EXPECT_TRUE(s.stop_algo_id);
        EXPECT_EQ(fake.resting_stops("BTCUSDT").size(), 1u);
        EXPECT_FALSE(s.halted);
        EXPECT_EQ(run->run.manager.has_open_cycle(id), paper_open);
        EXPECT_NE(run->run.manager.bot(id)->run_state, BotRunState::Stopped);
        for (const char* key : {"liveClosedOnExchange", "liveStopFilled", "liveMismatch"})
            EXPECT_FALSE(run->has_note(id, key)) << key;
    };
    // The step's first read is flat as the book is; the one after the open
    // is not.
    fake.hide_positions_next(2);
    tick(6);
    expect_kept("the read after the open");
    fake.hide_positions_next(1);
    now += 4'000;
    sync_all(run->env);
    expect_kept("the step's first read");
    now += 4'000;
    sync_all(run->env);
    expect_kept("the next step");
    // The paper take profit at 102: the real side's close is refused, and
    // the read after it lists nothing.
    fake.refuse_next("POST", "/fapi/v1/order", 503, "");
    fake.hide_positions_next(1, 1);
    tick(11);
    EXPECT_TRUE(run->has_note(id, "liveCloseFailed"));
    expect_kept("the read after a refused close", false);
}

// The real side's closes are booked with the venue's own fills, their prices
// and orders, not at the step's price: one the venue carried out but
// answered 503, and that of a position no stop could protect.
TEST_F(LiveSync, ClosesAreBookedAtTheirOwnFills) {
    go_live();
    tick(6);
    fake.set_slippage("BTCUSDT", 0.37);
    auto expect_own_fill = [&](const char* what, double mark) {
        SCOPED_TRACE(what);
        EXPECT_NEAR(fake.position_amt("BTCUSDT"), 0, 1e-12);
        const int64_t close_id = fake.order_ids().back();
        const double filled_at = fake.avg_price(close_id);
        EXPECT_NEAR(filled_at, mark - 0.37, 1e-9);
        const auto rows = run->fills(id);
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows.back().kind, "close");
        EXPECT_EQ(rows.back().price, filled_at);
        EXPECT_EQ(rows.back().order_id, close_id);
        EXPECT_NEAR(run->fill_sum(id), 0, 1e-12);
    };
    fake.lose_next_reply("POST", "/fapi/v1/order", 503);
    tick(11);  // the take profit at 102: the real side closes
    EXPECT_TRUE(run->has_note(id, "liveCloseFailed"));
    expect_own_fill("a close answered 503", 102);
    fake.refuse_algo_type("STOP_MARKET");
    tick(13);  // the next cycle opens at 101, and no stop can protect it
    EXPECT_EQ(state().halted, "liveUnprotected");
    expect_own_fill("the close of an unprotected position", 101);
}

TEST_F(LiveSync, AKeyResetHoldsTheMirrorUntilItsBookIsClosed) {
    go_live();
    tick(6);
    const auto before = fake.accepted_signed();
    run->reset_at = now + 1;
    tick(7);
    auto s = state();
    EXPECT_EQ(s.halted, "liveKeyReplacedHeld");
    EXPECT_FALSE(run->live.is_armed(id));
    EXPECT_EQ(run->run.manager.bot(id)->run_state, BotRunState::Stopped);
    EXPECT_EQ(fake.accepted_signed(), before);  // nothing read, nothing sent
    EXPECT_EQ(fake.resting_stops("BTCUSDT").size(), 1u);
    EXPECT_EQ(strategy_arm_live(run->env, id, "LIVE", 100).error(), "liveKeyReplacedHeld");
    EXPECT_EQ(strategy_set_live(run->env, id, false, "close", std::nullopt, std::nullopt).error(),
              "keyResetCloseConfirm");

    auto r = strategy_set_live(run->env, id, false, " CLOSE ", std::nullopt, std::nullopt);
    ASSERT_TRUE(r.ok()) << r.error();
    s = state();
    EXPECT_FALSE(s.enabled);
    EXPECT_FALSE(s.halted);
    EXPECT_EQ(s.synced_qty, 0);
    EXPECT_FALSE(run->run.manager.has_open_cycle(id));
    EXPECT_FALSE(is_held_by_key_reset(run->env, id));
    // The real position and its stop stay; the note says so.
    EXPECT_NEAR(fake.position_amt("BTCUSDT"), 0.25, 0.003);
    bool told = false;
    for (const auto& n : run->run.manager.notes())
        if (n.key == "liveKeyResetBookClosed" && n.detail &&
            n.detail->starts_with("positionMayRemain|0.2") &&
            n.detail->find(" BTCUSDT|stop ") != std::string::npos)
            told = true;
    EXPECT_TRUE(told);
}

TEST_F(LiveSync, AStopCancelledWhileTheAppWasDownIsBackAtTheFirstPass) {
    go_live();
    tick(6);
    ASSERT_TRUE(fake.cancel_resting_stops("BTCUSDT"));
    restart();
    now += 1'000;  // its last read is not a minute old
    sync_all(run->env);
    EXPECT_EQ(fake.resting_stops("BTCUSDT").size(), 1u);
    EXPECT_FALSE(state().halted);
}

// Killed after the exchange took the stop and before its id was saved: after
// the restart the stop is found by its client id and kept. Binance refuses a
// second close-position stop, so placing another would fail and close the
// protected position at market.
TEST_F(LiveSync, AStopPlacedJustBeforeAKillIsFoundAgainNotPlacedTwice) {
    fake.limit_closing_orders(true);
    go_live();
    tick(6);
    ASSERT_EQ(fake.resting_stops("BTCUSDT").size(), 1u);
    const int64_t placed = *state().stop_algo_id;
    const auto ids = fake.resting_algo_client_ids("BTCUSDT");
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_TRUE(ids[0].starts_with("pscadcadca")) << ids[0];
    EXPECT_TRUE(exchange::ticket_of(ids[0], exchange::mirror_owner(id), false,
                                    run->exchange.tickets().parts()))
        << ids[0];
    forget_the_stop();
    restart();
    now += 1'000;
    sync_all(run->env);
    auto s = state();
    EXPECT_FALSE(s.halted);
    EXPECT_EQ(s.stop_algo_id, placed);
    EXPECT_EQ(fake.resting_stops("BTCUSDT").size(), 1u);
    EXPECT_NEAR(fake.position_amt("BTCUSDT"), 0.25, 0.003);
    EXPECT_FALSE(run->has_note(id, "liveUnprotected"));
}

// The answer to the stop's placing was lost: the stop rests all the same, and
// the mirror keeps it instead of taking the position as unprotected.
TEST_F(LiveSync, AStopWhoseAnswerWasLostIsKeptNotClosedAtMarket) {
    fake.limit_closing_orders(true);
    go_live();
    fake.lose_next_reply("POST", "/fapi/v1/algoOrder");
    tick(6);
    auto s = state();
    EXPECT_FALSE(s.halted);
    ASSERT_TRUE(s.stop_algo_id);
    EXPECT_EQ(fake.resting_stops("BTCUSDT").size(), 1u);
    EXPECT_NEAR(fake.position_amt("BTCUSDT"), 0.25, 0.003);
    EXPECT_FALSE(run->has_note(id, "liveProtectiveStopFailed"));
}

// A stop cancelled by hand while the vault was locked: the first step after
// the unlock reads it again, though its last read is seconds old.
TEST_F(LiveSync, AStopLostWhileTheVaultWasLockedIsBackAtTheFirstStepAfterTheUnlock) {
    go_live();
    tick(6);
    run->locked = true;
    now += 4'000;
    sync_all(run->env);
    ASSERT_TRUE(fake.cancel_resting_stops("BTCUSDT"));
    now += 4'000;
    sync_all(run->env);
    run->locked = false;
    now += 4'000;
    sync_all(run->env);
    EXPECT_EQ(fake.resting_stops("BTCUSDT").size(), 1u);
    EXPECT_FALSE(state().halted);
}

// The stop's status could not be read when its minute came (neither by the
// look at how the position stands nor by the stop's own re-check): it is
// read again at the next step, not a minute later.
TEST_F(LiveSync, AStopStatusThatCouldNotBeReadIsReadAgainAtTheNextStep) {
    go_live();
    tick(6);
    ASSERT_TRUE(fake.cancel_resting_stops("BTCUSDT"));
    now += 60'000;
    for (int read = 0; read < 2; ++read)
        fake.refuse_next("GET", "/fapi/v1/algoOrder", 503, "<html>unavailable</html>");
    sync_all(run->env);
    EXPECT_TRUE(fake.resting_stops("BTCUSDT").empty());
    now += 4'000;
    sync_all(run->env);
    EXPECT_EQ(fake.resting_stops("BTCUSDT").size(), 1u);
    EXPECT_FALSE(state().halted);
}

// After a restart mid-cycle the bot comes back stopped and the mirror
// unarmed: the views say the cycle runs reduce-only on the venue, why, and
// when mirroring resumes, and a stop fill of that cycle is its stop.
TEST_F(LiveSync, AfterARestartTheCycleRunsReduceOnlyAndTheViewsSaySo) {
    go_live();
    tick(6);
    const double held = fake.position_amt("BTCUSDT");
    restart_as_the_app();
    now += 1'000;
    sync_all(run->env);
    EXPECT_EQ(run->run.manager.bot(id)->run_state, BotRunState::Stopped);
    auto v = view();
    EXPECT_FALSE(v.armed);
    EXPECT_EQ(v.reduce_only, "notArmed");
    EXPECT_EQ(v.mirror_resumes, "onArm");
    arm();
    v = view();
    EXPECT_TRUE(v.armed);
    EXPECT_EQ(v.reduce_only, "botStopped");
    EXPECT_EQ(v.mirror_resumes, "onStart");
    auto j = views_json(run->env);
    EXPECT_EQ(j[0]["reduceOnly"], "botStopped");
    EXPECT_EQ(j[0]["mirrorResumes"], "onStart");

    tick(8);  // the paper safety order: not sent, the cycle stays reduce-only
    EXPECT_TRUE(run->has_note(id, "liveStoppedNoOpens"));
    EXPECT_NEAR(fake.position_amt("BTCUSDT"), held, 1e-9);
    v = view();
    EXPECT_EQ(v.reduce_only, "cycleReduceOnly");
    EXPECT_EQ(v.mirror_resumes, "nextCycleAfterStart");
    run->run.manager.resume(id, BotRunState::Armed);
    v = view();
    EXPECT_EQ(v.reduce_only, "cycleReduceOnly");
    EXPECT_EQ(v.mirror_resumes, "nextCycle");
}

TEST_F(LiveSync, AStopFillOfACycleRunningReduceOnlyIsBookedAsTheStop) {
    go_live();
    tick(6);
    restart_as_the_app();
    arm();
    tick(8);
    ASSERT_EQ(view().reduce_only, "cycleReduceOnly");
    ASSERT_TRUE(fake.trigger_resting_stop("BTCUSDT"));
    tick(9);
    EXPECT_TRUE(run->has_note(id, "liveStopFilled"));
    EXPECT_FALSE(run->has_note(id, "liveClosedOnExchange"));
    auto b = *run->run.manager.bot(id);
    EXPECT_EQ(b.run_state, BotRunState::Stopped);
    ASSERT_TRUE(b.stop_pause);
    EXPECT_EQ(b.stop_pause->seq, 1u);
    EXPECT_FALSE(run->run.manager.has_open_cycle(id));
    EXPECT_FALSE(state().halted);
    EXPECT_FALSE(view().reduce_only);
    EXPECT_EQ(run->fills(id).back().kind, "external");
    EXPECT_NEAR(run->fill_sum(id), 0, 1e-9);
}

TEST_F(LiveSync, APositionClosedByHandClosesThePaperCycleAndStopsTheBot) {
    go_live();
    tick(6);
    fake.set_mark("BTCUSDT", 100.4);
    const int64_t hand = fake.user_order("BTCUSDT", "SELL", fake.position_amt("BTCUSDT"), true);
    tick(7);
    auto s = state();
    EXPECT_FALSE(s.halted);
    EXPECT_EQ(s.synced_qty, 0);
    EXPECT_FALSE(s.stop_algo_id);
    EXPECT_TRUE(fake.resting_stops("BTCUSDT").empty());  // no stop left behind
    EXPECT_TRUE(run->has_note(id, "liveClosedOnExchange"));
    EXPECT_FALSE(run->has_note(id, "liveStopFilled"));
    EXPECT_EQ(run->run.manager.bot(id)->run_state, BotRunState::Stopped);
    EXPECT_FALSE(run->run.manager.has_open_cycle(id));
    const auto rows = run->fills(id);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back().kind, "external");
    // Booked at the hand close's own fill, which is not the mirror's.
    EXPECT_EQ(rows.back().order_id, hand);
    EXPECT_DOUBLE_EQ(rows.back().price, fake.avg_price(hand));
    EXPECT_NEAR(run->fill_sum(id), 0, 1e-9);
    EXPECT_FALSE(rows.back().client);
    EXPECT_EQ(booked_order_ids(run->env, id, true)->count(hand), 0u);
    // Nothing opens again for the closed cycle.
    const auto sent = fake.opening_client_ids().size();
    tick(8);
    EXPECT_EQ(fake.opening_client_ids().size(), sent);
}

// The hand close shows among the account's trades only a pass later (the
// venue's trades cannot be read at first): the position is not taken as
// gone meanwhile, and it is booked as soon as the fill can be read.
TEST_F(LiveSync, AHandCloseWhoseFillCannotBeReadYetIsBookedAPassLater) {
    go_live();
    tick(6);
    const int64_t hand = fake.user_order("BTCUSDT", "SELL", fake.position_amt("BTCUSDT"), true);
    fake.refuse_next("GET", "/fapi/v1/userTrades", 503, "");
    now += 4'000;
    sync_all(run->env);
    EXPECT_TRUE(state().stop_algo_id);
    EXPECT_FALSE(run->has_note(id, "liveClosedOnExchange"));
    EXPECT_TRUE(run->run.manager.has_open_cycle(id));
    now += 4'000;
    sync_all(run->env);
    auto s = state();
    EXPECT_EQ(s.synced_qty, 0);
    EXPECT_FALSE(s.stop_algo_id);
    EXPECT_TRUE(fake.resting_stops("BTCUSDT").empty());
    EXPECT_TRUE(run->has_note(id, "liveClosedOnExchange"));
    EXPECT_FALSE(run->run.manager.has_open_cycle(id));
    EXPECT_EQ(run->fills(id).back().order_id, hand);
    EXPECT_NEAR(run->fill_sum(id), 0, 1e-9);
    EXPECT_FALSE(s.halted);
}

// An account read that lists no position while the venue holds the
// mirror's, then another whose answer fails: the live view keeps the figures
// last confirmed, never an empty reading that nothing confirmed.
TEST_F(LiveSync, TheLiveViewShowsOnlyConfirmedFigures) {
    go_live();
    tick(6);
    const double held = fake.position_amt("BTCUSDT");
    ASSERT_GT(held, 0);
    const LiveView before = view();
    ASSERT_NEAR(before.real_qty, held, 1e-12);
    fake.hide_positions_next(1);
    fake.refuse_after("GET", "/fapi/v2/account", 1, 503, "");
    for (int pass = 0; pass < 3; ++pass) {
        SCOPED_TRACE(pass);
        now += 4'000;
        sync_all(run->env);
        const LiveView v = view();
        EXPECT_NEAR(v.real_qty, held, 1e-12);
        EXPECT_DOUBLE_EQ(v.entry_price, before.entry_price);
        EXPECT_EQ(views_json(run->env)[0]["realQty"].get<double>(), v.real_qty);
    }
    EXPECT_TRUE(state().stop_algo_id);
    EXPECT_FALSE(state().halted);
}

// Reads of the account that list no position, two or three in a row, each
// a pass apart, while the venue holds the mirror's: right after the base,
// and right after a safety order's fill. No fill closed it and its stop
// still rests, so nothing is cancelled, booked or halted, the cycle stays
// open, and the view never shows the empty reading.
struct EmptyReads {
    const char* name;
    int reads;
    bool after_safety;
};

class LiveSyncEmptyReads : public LiveSync, public ::testing::WithParamInterface<EmptyReads> {};

TEST_P(LiveSyncEmptyReads, KeepTheStopAndTheCycle) {
    const EmptyReads c = GetParam();
    go_live();
    tick(6);  // the base
    ASSERT_NEAR(fake.position_amt("BTCUSDT"), 0.25, 0.003);
    const int64_t base_stop = *state().stop_algo_id;
    if (c.after_safety) {
        // The step's own first read lists it; the one after the safety
        // order's fill, and those of the next passes, do not.
        fake.hide_positions_next(c.reads, 1);
        tick(8);
    } else {
        fake.hide_positions_next(c.reads);
    }
    const double held = c.after_safety ? 0.5 : 0.25;
    for (int pass = 0; pass <= c.reads; ++pass) {
        SCOPED_TRACE(pass);
        if (pass > 0 || !c.after_safety) {
            now += 4'000;
            sync_all(run->env);
        }
        const auto s = state();
        EXPECT_NEAR(fake.position_amt("BTCUSDT"), held, 0.005);
        EXPECT_NEAR(s.synced_qty, fake.position_amt("BTCUSDT"), 1e-12);
        EXPECT_NEAR(run->fill_sum(id), fake.position_amt("BTCUSDT"), 1e-12);
        ASSERT_TRUE(s.stop_algo_id);
        EXPECT_EQ(fake.resting_stops("BTCUSDT").size(), 1u);
        if (!c.after_safety) {
            EXPECT_EQ(*s.stop_algo_id, base_stop);
        }
        EXPECT_FALSE(s.halted);
        EXPECT_TRUE(run->run.manager.has_open_cycle(id));
        EXPECT_NE(run->run.manager.bot(id)->run_state, BotRunState::Stopped);
        EXPECT_GT(view().real_qty, 0.2);
        for (const char* key : {"liveClosedOnExchange", "liveStopFilled", "liveMismatch"})
            EXPECT_FALSE(run->has_note(id, key)) << key;
        for (const auto& row : run->fills(id)) EXPECT_EQ(row.kind, "open");
    }
    // Once the account lists it again, the view shows it.
    EXPECT_NEAR(view().real_qty, fake.position_amt("BTCUSDT"), 1e-12);
    EXPECT_FALSE(state().pending_check);
}

INSTANTIATE_TEST_SUITE_P(AfterAFill, LiveSyncEmptyReads,
                         ::testing::Values(EmptyReads{"TwoAfterTheBase", 2, false},
                                           EmptyReads{"ThreeAfterTheBase", 3, false},
                                           EmptyReads{"TwoAfterASafetyFill", 2, true},
                                           EmptyReads{"ThreeAfterASafetyFill", 3, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Reads of the account that list no position go on while the paper side
// buys its safety order: the mirror is blind meanwhile and says so, and once
// the account lists the position again, more than two minutes after it went
// blind, it halts instead of buying the safety order late at another price.
TEST_F(LiveSync, EmptyReadsThatGoOnAreBlindAndAPaperOrderMissedMeanwhileHalts) {
    go_live();
    tick(6);
    const double held = fake.position_amt("BTCUSDT");
    ASSERT_NEAR(held, 0.25, 0.003);
    fake.hide_positions_next(3);
    tick(7);
    ASSERT_TRUE(state().blind_since);
    EXPECT_EQ(*state().blind_since, now);
    EXPECT_TRUE(run->has_note(id, "liveExchangeCheckFailed"));
    tick(8);  // the paper safety order at 99
    tick(9);
    EXPECT_EQ(*state().blind_since, st::at_minute(7));
    now = st::at_minute(9) + 30'000;
    sync_all(run->env);
    const auto s = state();
    EXPECT_EQ(s.halted, "liveMissedOrders");
    EXPECT_NEAR(fake.position_amt("BTCUSDT"), held, 1e-12);
    EXPECT_EQ(fake.resting_stops("BTCUSDT").size(), 1u);
    EXPECT_TRUE(run->run.manager.has_open_cycle(id));
    EXPECT_NEAR(run->fill_sum(id), held, 1e-12);
}

// The stop fires through a gap, well under its trigger, and the account's
// trades cannot be read at first: nothing is booked at the trigger. The
// close is booked from the stop's own fill once it can be read, and the
// paper cycle and the bot's stop pause take that fill's price, not one read
// before the gap.
TEST_F(LiveSync, AStopFillIsBookedFromItsOwnFillOnceTheFillsCanBeRead) {
    go_live();
    tick(6);
    const double trigger = *state().stop_px;
    fake.set_mark("BTCUSDT", 90);
    ASSERT_TRUE(fake.trigger_resting_stop("BTCUSDT"));
    const int64_t stop_fill = fake.order_ids().back();
    ASSERT_DOUBLE_EQ(fake.avg_price(stop_fill), 90);
    fake.refuse_next("GET", "/fapi/v1/userTrades", 503, "");
    now += 4'000;
    sync_all(run->env);
    for (const auto& row : run->fills(id)) EXPECT_EQ(row.kind, "open");
    EXPECT_TRUE(run->run.manager.has_open_cycle(id));
    EXPECT_FALSE(run->has_note(id, "liveStopFilled"));

    now += 4'000;
    sync_all(run->env);
    const auto rows = run->fills(id);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back().kind, "external");
    EXPECT_EQ(rows.back().order_id, stop_fill);
    EXPECT_DOUBLE_EQ(rows.back().price, 90);
    EXPECT_NE(rows.back().price, trigger);
    EXPECT_NEAR(run->fill_sum(id), 0, 1e-9);
    EXPECT_TRUE(run->has_note(id, "liveStopFilled"));
    EXPECT_FALSE(run->run.manager.has_open_cycle(id));
    // The paper venue's own slippage on a market exit aside.
    EXPECT_NEAR(last_paper_fill_price(), 90, 0.05);
    const auto b = *run->run.manager.bot(id);
    ASSERT_TRUE(b.stop_pause);
    EXPECT_EQ(b.stop_pause->price, 90);
}

// A step's read of the account's fills hangs (an empty read of the account
// sent it there): ending the pilot answers while the step still waits, and
// the step that then goes on keeps the pilot ended, in memory and stored.
TEST_F(LiveSync, EndingThePilotDoesNotWaitForASlowStep) {
    go_live();
    tick(6);
    ASSERT_GT(state().pilot_cycles_left, 0u);
    std::promise<void> answer;
    const size_t reads = fake.http().count("GET", "/fapi/v1/userTrades");
    fake.http().enqueue(
        "GET", "/fapi/v1/userTrades",
        fakes::ScriptedResponse{.status = 503, .held = answer.get_future().share()});
    fake.hide_positions_next(1);
    now += 4'000;
    std::atomic<bool> step_done{false};
    std::thread pass([&] {
        sync_all(run->env);
        step_done = true;
    });
    const bool reading = fake.http().wait_requests("GET", "/fapi/v1/userTrades", reads + 1, 30s);
    auto ended = std::async(std::launch::async, [&] { return strategy_end_pilot(run->env, id); });
    const bool answered = ended.wait_for(60s) == std::future_status::ready;
    const bool while_waiting = !step_done;
    answer.set_value();
    pass.join();
    ASSERT_TRUE(reading);
    ASSERT_TRUE(answered);
    EXPECT_TRUE(while_waiting);
    ASSERT_TRUE(ended.get().ok());
    EXPECT_EQ(state().pilot_cycles_left, 0u);
    EXPECT_EQ(read_stored(run->env).stored.states.at(id).pilot_cycles_left, 0u);
}

// The mirror's position is what its own orders filled; fills of orders it
// did not send change only what the account holds beyond it.
struct Others {
    const char* name;
    bool is_short;
    bool after_safety;
};

void PrintTo(const Others& o, std::ostream* os) {
    *os << o.name;
}

class LiveSyncOthers : public LiveSync, public ::testing::WithParamInterface<Others> {
  protected:
    // A short's safety order fills above the base, at 101.5 from minute 7.
    double path(int k) const override {
        return GetParam().is_short ? (k < 7 ? 100 : k < 10 ? 101.5 : 100) : dca_path(k);
    }
    void SetUp() override {
        if (GetParam().is_short) dca.config.side = strategy::model::Side::Short;
        LiveSync::SetUp();
    }
    // The mirror's position after the base, or after its safety order.
    double open_position() {
        go_live();
        tick(6);
        if (GetParam().after_safety) tick(8);
        const double held = fake.position_amt("BTCUSDT");
        EXPECT_EQ(held < 0, GetParam().is_short);
        EXPECT_NEAR(std::fabs(held), GetParam().after_safety ? 0.5 : 0.25, 0.01);
        return held;
    }
};

// Another client on the account buys the mirror's size and sells it again
// (sells and buys for a short), then one read of the account lists no
// position: none of that closed the mirror's position, so nothing is booked,
// its stop stays and its cycle goes on.
TEST_P(LiveSyncOthers, AnotherClientsRoundTripIsNotTheMirrorsClose) {
    const double held = open_position();
    ASSERT_GT(std::fabs(held), 0.2);
    ASSERT_EQ(fake.resting_stops("BTCUSDT").size(), 1u);
    const int64_t stop = *state().stop_algo_id;
    const bool is_long = held > 0;
    fake.user_order("BTCUSDT", is_long ? "BUY" : "SELL", std::fabs(held));
    fake.user_order("BTCUSDT", is_long ? "SELL" : "BUY", std::fabs(held), true);
    ASSERT_NEAR(fake.position_amt("BTCUSDT"), held, 1e-12);
    fake.hide_positions_next(1);
    for (int pass = 0; pass < 3; ++pass) {
        SCOPED_TRACE(pass);
        now += 4'000;
        sync_all(run->env);
        const auto s = state();
        EXPECT_NEAR(s.synced_qty, held, 1e-12);
        EXPECT_EQ(s.stop_algo_id, stop);
        EXPECT_EQ(fake.resting_stops("BTCUSDT").size(), 1u);
        EXPECT_FALSE(s.halted);
        EXPECT_TRUE(run->run.manager.has_open_cycle(id));
        EXPECT_NE(run->run.manager.bot(id)->run_state, BotRunState::Stopped);
        EXPECT_NEAR(run->fill_sum(id), held, 1e-12);
        for (const auto& row : run->fills(id)) EXPECT_EQ(row.kind, "open");
        for (const char* key : {"liveClosedOnExchange", "liveStopFilled", "liveMismatch"})
            EXPECT_FALSE(run->has_note(id, key)) << key;
    }
}

// Between two passes the user closes the mirror's position by hand and
// opens the same size again; the venue's stop went with the flat moment. The
// mirror's position was closed by the user's fill: it is booked there, the
// paper cycle closes and the bot stops, and the position now held is the
// user's: the mirror says so and puts no stop, safety order or take profit
// of its own on it.
TEST_P(LiveSyncOthers, APositionTheUserClosedAndOpenedAgainIsNotTheMirrors) {
    const double held = open_position();
    ASSERT_GT(std::fabs(held), 0.2);
    const bool is_long = held > 0;
    const int64_t hand =
        fake.user_order("BTCUSDT", is_long ? "SELL" : "BUY", std::fabs(held), true);
    ASSERT_TRUE(fake.cancel_resting_stops("BTCUSDT"));
    fake.set_mark("BTCUSDT", fake.avg_price(hand) + 0.2);
    fake.user_order("BTCUSDT", is_long ? "BUY" : "SELL", std::fabs(held));
    const size_t orders = fake.order_ids().size();
    now += 4'000;
    sync_all(run->env);
    auto s = state();
    EXPECT_EQ(s.synced_qty, 0);
    EXPECT_FALSE(s.stop_algo_id);
    const auto rows = run->fills(id);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back().kind, "external");
    EXPECT_EQ(rows.back().order_id, hand);
    EXPECT_DOUBLE_EQ(rows.back().price, fake.avg_price(hand));
    EXPECT_NEAR(run->fill_sum(id), 0, 1e-9);
    EXPECT_TRUE(run->has_note(id, "liveClosedOnExchange"));
    EXPECT_FALSE(run->run.manager.has_open_cycle(id));
    EXPECT_EQ(run->run.manager.bot(id)->run_state, BotRunState::Stopped);
    // The passes after it, through the paper's safety and take-profit
    // prices: the user's position is left as it is.
    for (int k = GetParam().after_safety ? 9 : 8; k <= 13; ++k) {
        SCOPED_TRACE(k);
        tick(k);
        EXPECT_NEAR(fake.position_amt("BTCUSDT"), held, 1e-12);
        EXPECT_EQ(fake.order_ids().size(), orders);
        EXPECT_TRUE(fake.resting_stops("BTCUSDT").empty());
        EXPECT_EQ(state().synced_qty, 0);
        EXPECT_NEAR(run->fill_sum(id), 0, 1e-9);
    }
    EXPECT_TRUE(run->has_note(id, "liveMismatch"));
}

INSTANTIATE_TEST_SUITE_P(LongAndShort, LiveSyncOthers,
                         ::testing::Values(Others{"LongAfterTheBase", false, false},
                                           Others{"LongAfterASafetyFill", false, true},
                                           Others{"ShortAfterTheBase", true, false},
                                           Others{"ShortAfterASafetyFill", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Between the mirror's look at the account and its read after its safety
// order, the user trades the symbol by hand. The mirror books its own
// order's fill alone and halts on the difference: a buy of the user's is
// never booked as its own, a sell of the user's is booked from the user's
// fill as not its own; the rest stays protected and nothing more is traded.
struct HandTrade {
    const char* name;
    fakes::ReplyFault fault;
    double share;  // of the base, signed: what the user's order adds
};

void PrintTo(const HandTrade& h, std::ostream* os) {
    *os << h.name;
}

class LiveSyncHandTrade : public LiveSync, public ::testing::WithParamInterface<HandTrade> {};

TEST_P(LiveSyncHandTrade, DuringTheMirrorsOrderIsNotTakenAsItsOwn) {
    go_live();
    tick(6);
    const double base = fake.position_amt("BTCUSDT");
    ASSERT_GT(base, 0.2);
    const size_t before = fake.order_ids().size();
    fake.fault_next(fakes::OrderPath::Entry, GetParam().fault);
    tick(8);  // the safety order at 99
    ASSERT_EQ(fake.order_ids().size(), before + 2);
    const int64_t hand = fake.order_ids()[before];
    const double users = base * GetParam().share;
    const double held = fake.position_amt("BTCUSDT");
    const double safety = held - base - users;
    ASSERT_GT(safety, 0.2);
    const double own = base + safety + std::min(users, 0.0);
    EXPECT_EQ(state().halted, "liveMismatch");
    EXPECT_TRUE(run->has_note(id, "liveMismatch"));
    const size_t orders = fake.order_ids().size();
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        now += 4'000;
        sync_all(run->env);
        EXPECT_NEAR(state().synced_qty, own, 1e-9);
        EXPECT_NEAR(run->fill_sum(id), own, 1e-9);
        EXPECT_EQ(fake.order_ids().size(), orders);
        EXPECT_NEAR(fake.position_amt("BTCUSDT"), held, 1e-12);
        EXPECT_EQ(fake.resting_stops("BTCUSDT").size(), 1u);
    }
    double opened = 0;
    for (const auto& row : run->fills(id)) {
        if (row.kind == "open") {
            EXPECT_NE(row.order_id, hand);
            opened += row.qty;
            continue;
        }
        EXPECT_EQ(row.kind, "external");
        EXPECT_EQ(row.order_id, hand);
        EXPECT_NEAR(row.qty, users, 1e-9);
        EXPECT_DOUBLE_EQ(row.price, fake.avg_price(hand));
    }
    EXPECT_NEAR(opened, base + safety, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Hand, LiveSyncHandTrade,
    ::testing::Values(HandTrade{"TheUserBuys", fakes::ReplyFault::opened_first(0.5), 0.5},
                      HandTrade{"TheUserSellsPart", fakes::ReplyFault::closed_part(0.4), -0.4}),
    [](const auto& info) { return std::string(info.param.name); });

// The safety order's answer is lost and the read after it fails, so the
// next step settles what it filled; meanwhile the user buys by hand. The
// mirror books its own order alone, found by its client id at its own fill,
// and halts on the user's part.
TEST_F(LiveSync, AnOrderLeftOpenIsSettledByItsOwnFillBesideTheUsersTrade) {
    go_live();
    tick(6);
    const double base = fake.position_amt("BTCUSDT");
    fake.lose_next_reply("POST", "/fapi/v1/order");
    fake.refuse_after("GET", "/fapi/v2/account", 1, 503, "");
    tick(8);
    ASSERT_TRUE(state().pending_check);
    const int64_t safety = fake.order_ids().back();
    const double own = fake.position_amt("BTCUSDT");
    ASSERT_GT(own, base + 0.2);
    fake.user_order("BTCUSDT", "BUY", 0.1);
    now += 4'000;
    sync_all(run->env);
    const auto s = state();
    EXPECT_FALSE(s.pending_check);
    EXPECT_EQ(s.halted, "liveMismatch");
    EXPECT_NEAR(s.synced_qty, own, 1e-9);
    EXPECT_NEAR(run->fill_sum(id), own, 1e-9);
    const auto rows = run->fills(id);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows.back().order_id, safety);
    EXPECT_EQ(rows.back().client, client_id(id, 1, 2));
    EXPECT_DOUBLE_EQ(rows.back().price, fake.avg_price(safety));
    EXPECT_EQ(fake.resting_stops("BTCUSDT").size(), 1u);
}

// The user closes part of the mirror's position by hand, in two orders: the
// mirror halts, books that part at the user's own fills and keeps the rest
// protected; neither reads of the account that list no position nor the
// looks at the fills that come with the stop's re-checks take more of it.
TEST_F(LiveSync, APartialCloseByTheUserIsBookedAndTheRestKeepsItsStop) {
    go_live();
    tick(6);
    const double held = fake.position_amt("BTCUSDT");
    ASSERT_GT(held, 0.2);
    fake.set_mark("BTCUSDT", 100.3);
    const int64_t first = fake.user_order("BTCUSDT", "SELL", 0.04, true);
    fake.set_mark("BTCUSDT", 100.1);
    const int64_t second = fake.user_order("BTCUSDT", "SELL", 0.06, true);
    const double paid = (0.04 * fake.avg_price(first) + 0.06 * fake.avg_price(second)) / 0.1;
    const double rest = held - 0.1;
    for (int pass = 0; pass < 2; ++pass) {
        now += 4'000;
        sync_all(run->env);
    }
    auto s = state();
    EXPECT_EQ(s.halted, "liveMismatch");
    EXPECT_NEAR(s.synced_qty, rest, 1e-12);
    const auto rows = run->fills(id);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back().kind, "external");
    EXPECT_NEAR(rows.back().qty, -0.1, 1e-12);
    EXPECT_NEAR(rows.back().price, paid, 1e-9);
    EXPECT_NEAR(run->fill_sum(id), rest, 1e-12);
    const int64_t stop = *s.stop_algo_id;
    for (int reads : {1, 3}) {
        SCOPED_TRACE(reads);
        fake.hide_positions_next(reads);
        for (int pass = 0; pass <= reads; ++pass) {
            now += 4'000;
            sync_all(run->env);
            s = state();
            EXPECT_EQ(s.stop_algo_id, stop);
            EXPECT_EQ(fake.resting_stops("BTCUSDT").size(), 1u);
            EXPECT_NEAR(s.synced_qty, rest, 1e-12);
            EXPECT_NEAR(run->fill_sum(id), rest, 1e-12);
        }
    }
    for (int minute = 0; minute < 2; ++minute) {
        now += 61'000;
        sync_all(run->env);
    }
    EXPECT_NEAR(state().synced_qty, rest, 1e-12);
    EXPECT_NEAR(run->fill_sum(id), rest, 1e-12);
    EXPECT_EQ(fake.resting_stops("BTCUSDT").size(), 1u);
    EXPECT_NEAR(fake.position_amt("BTCUSDT"), rest, 1e-12);
}

TEST_F(LiveSync, ABotDeletedWhileLiveIsClosedOnTheExchangeAndTurnedOff) {
    go_live();
    tick(6);
    ASSERT_GT(fake.position_amt("BTCUSDT"), 0);
    run->run.manager.remove_bot(id);
    for (int pass = 0; pass < 2; ++pass) {
        now += 1'000;
        sync_all(run->env);
    }
    auto s = state();
    EXPECT_NEAR(fake.position_amt("BTCUSDT"), 0, 1e-9);
    EXPECT_TRUE(fake.resting_stops("BTCUSDT").empty());
    EXPECT_FALSE(s.enabled);
    EXPECT_FALSE(s.stop_algo_id);
    EXPECT_NEAR(run->fill_sum(id), 0, 1e-9);
    EXPECT_EQ(run->fills(id).back().kind, "close");
    EXPECT_FALSE(owns_symbol(run->env, "BTCUSDT"));
    EXPECT_FALSE(locks_bot(run->env, id));
}

TEST_F(LiveSync, AStoreThatRefusesWritesLosesNeitherTheRecordsNorAFill) {
    go_live();
    tick(6);
    auto writable = [&](bool on) {
        auto st = run->run.store.with_connection(dir.path(), [&](store::Db& db) {
            return db.exec(on ? "PRAGMA query_only = OFF" : "PRAGMA query_only = ON");
        });
        ASSERT_TRUE(st.ok()) << st.error();
    };
    const double before = fake.position_amt("BTCUSDT");
    writable(false);
    tick(8);  // the safety order is mirrored while nothing can be written
    ASSERT_GT(fake.position_amt("BTCUSDT"), before + 0.1);
    EXPECT_TRUE(run->has_note("", "liveStateSaveFailed"));
    EXPECT_GE(run->live.unwritten_count(), 1u);
    EXPECT_FALSE(run->diags.empty());
    ASSERT_NE(read_stored(run->env).stored.states.at(id), state());
    const size_t diags = run->diags.size();
    now += 1'000;
    sync_all(run->env);  // still refused: no second line
    EXPECT_EQ(run->diags.size(), diags);

    writable(true);
    now += 1'000;
    sync_all(run->env);
    EXPECT_EQ(run->live.unwritten_count(), 0u);
    EXPECT_FALSE(run->live.save_failed());
    EXPECT_EQ(read_stored(run->env).stored.states.at(id), state());
    EXPECT_NEAR(run->fill_sum(id), fake.position_amt("BTCUSDT"), 1e-9);
    EXPECT_NEAR(state().synced_qty, fake.position_amt("BTCUSDT"), 1e-9);
}

TEST_F(LiveSync, ARestartStartsBlindAndUnarmedAndKeepsTheStop) {
    go_live();
    tick(6);
    restart();
    auto s = state();
    EXPECT_FALSE(run->live.is_armed(id));
    ASSERT_TRUE(s.blind_since);
    EXPECT_LE(*s.blind_since, now - 120'001);
    EXPECT_EQ(start_refusal(run->env, id), "liveArmRequired");
    EXPECT_GE(run->loops, 1);
    // The paper side moved on while the app was down: the mirror halts
    // instead of catching up, and keeps the stop.
    tick(8);
    tick(9);
    s = state();
    EXPECT_EQ(s.halted, "liveMissedOrders");
    EXPECT_NEAR(fake.position_amt("BTCUSDT"), 0.25, 0.003);
    EXPECT_EQ(fake.resting_stops("BTCUSDT").size(), 1u);
}

TEST_F(LiveSync, WithTheVaultLockedTheMirrorGoesBlindAndSaysSo) {
    go_live();
    run->locked = true;
    tick(6);
    EXPECT_TRUE(run->has_note(id, "liveVaultLocked"));
    EXPECT_TRUE(state().blind_since);
    EXPECT_EQ(fake.position_amt("BTCUSDT"), 0);
    EXPECT_EQ(start_refusal(run->env, id), "liveVaultLocked");
}

// The first safety order fills in the bar right after the base was
// mirrored: its paper fill carries that bar's open time, which is before the
// live base fill, though it was made a minute after it.
class LiveSyncEarlySafety : public LiveSync {
  protected:
    double path(int k) const override { return k < 6 ? 100 : 99; }
};

TEST_F(LiveSyncEarlySafety, TheReportMatchesEachLiveFillWithThePaperFillItFollowed) {
    go_live();
    tick(6);  // the base
    tick(7);  // the first safety order, filled in the bar of minute 6
    auto paper = run->run.store.strategy(
        *run->run.data_dir.path(), [&](store::Db& db) -> Result<std::vector<double>> {
            VORLO_ASSIGN_OR_RETURN(auto q, db.prepare("SELECT price FROM strategy_fills WHERE "
                                                      "bot_id = ?1 AND kind = 'fill' ORDER BY id"));
            q.bind(1, id);
            std::vector<double> out;
            while (true) {
                VORLO_ASSIGN_OR_RETURN(auto row, q.step());
                if (!row) break;
                double v = 0;
                VORLO_TRY(q.read(0, v));
                out.push_back(v);
            }
            return out;
        });
    ASSERT_TRUE(paper.ok()) << paper.error();
    ASSERT_EQ(paper->size(), 2u);
    const auto rows = run->fills(id);
    ASSERT_EQ(rows.size(), 2u);
    auto report = strategy_live_report(run->env, id);
    ASSERT_TRUE(report.ok()) << report.error();
    EXPECT_EQ(report->summary.matched, 2u);
    EXPECT_EQ(report->summary.unmatched, 0u);
    ASSERT_EQ(report->rows.size(), 2u);
    // Newest first: the safety order's live fill, then the base's.
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const auto& row = report->rows[1 - i];
        EXPECT_EQ(row.real_price, rows[i].price);
        ASSERT_TRUE(row.sim_price);
        EXPECT_EQ(*row.sim_price, (*paper)[i]);
    }
}

}  // namespace
}  // namespace vorlo::bot::strategy_live
