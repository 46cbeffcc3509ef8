// The bar driver: opening, stepping and closing cycles bar by bar, and how
// the bot goes on afterwards; the walk's helpers.
#include "bot/strategy/driver.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "bot/strategy/walk.h"
#include "bot_fixtures.h"

namespace vorlo::bot::strategy {
namespace {

namespace t = testing;
using model::BotRunState;
using model::ExitReason;

// Both tests and helpers pass a fresh copy of these checks with every bar. The smallest order is
// fixed at 50 whatever the config says, so a test's outcome cannot shift with the real minimum
// rules, and the grid liquidation check is left null.
driver::Checks checks() {
    return driver::Checks{
        .smallest_order_notional = [](const model::StrategyConfig&) { return 50.0; },
        .grid_liq_clear_at = nullptr};
}

// Holds what the driver changes between bars: each call to bar() goes on from the bot and cycle
// the last one left. The cycle is empty until one opens and again once it closes, so a test must
// check it before reading through it.
struct BotRun {
    model::StrategyBot bot = t::dca_bot();
    std::optional<cycle::CycleState> cycle;
    driver::BarOutcome bar(int minute, double o, double h, double l, double c,
                           std::optional<std::string> held = std::nullopt) {
        // A reason in held keeps the bot from opening on this one bar only; it is not remembered
        // for the next call.
        return driver::on_bar(bot, cycle, t::bar(minute, o, h, l, c), held, checks());
    }
};

// Compares the key alone. Tests that care about a note's detail read notes[0].second themselves,
// which also pins that note to first place.
bool has_note(const driver::BarOutcome& o, const std::string& key) {
    for (const auto& n : o.notes)
        if (n.first == key) return true;
    return false;
}

TEST(BarDriver, OpensStepsAndClosesAtTakeProfitThenRearms) {
    BotRun r;
    // A flat bar is enough to open, and the opening already books fills on that same bar.
    auto o = r.bar(0, 100, 100, 100, 100);
    EXPECT_TRUE(o.opened);
    ASSERT_TRUE(r.cycle);
    EXPECT_EQ(r.bot.run_state, BotRunState::InCycle);
    EXPECT_EQ(r.bot.chain_cycles, 1u);
    ASSERT_TRUE(o.equity);
    EXPECT_FALSE(o.fills.empty());

    // The high of 103 reaches the take profit although the bar closes at 102, so the exit does not
    // wait for the close.
    o = r.bar(1, 100, 103, 100, 102);
    ASSERT_TRUE(o.closed);
    EXPECT_EQ(o.closed->core.exit, ExitReason::Tp);
    EXPECT_FALSE(r.cycle);
    EXPECT_EQ(r.bot.run_state, BotRunState::Armed);
    // cycles_done rises when a cycle closes, while chain_cycles already stood at 1 when it opened.
    EXPECT_EQ(r.bot.cycles_done, 1u);
    EXPECT_GT(r.bot.realized_quote, 0);
    EXPECT_FALSE(has_note(o, "cooldown"));
    // Cooldown 0: the very next bar may open the next cycle.
    EXPECT_EQ(r.bot.next_decision_ms, t::bar(1, 0, 0, 0, 0).close_ms + 1);
    EXPECT_TRUE(r.bar(2, 102, 102, 102, 102).opened);
    EXPECT_EQ(r.cycle->core.seq, 2u);
}

TEST(BarDriver, GapNoteStartsOneMillisecondPastFiveMinutes) {
    BotRun r;
    r.bar(0, 100, 100, 100, 100);
    const uint64_t last = r.cycle->core.last_bar_close_ms;
    model::Bar b = t::bar(0, 100, 100, 100, 100);
    // A bar that follows without a gap opens at last + 1, so this one comes exactly 300,000 ms
    // late, which is still within five minutes.
    b.open_ms = last + 300'001;
    b.close_ms = b.open_ms + 59'999;
    auto o = driver::on_bar(r.bot, r.cycle, b, std::nullopt, checks());
    EXPECT_FALSE(has_note(o, "strategyDataGap"));
    // The close is read again because the bar before moved it on. This bar opens 300,001 ms late,
    // one past the limit, and the note gives the gap in whole minutes: 5.
    b.open_ms = r.cycle->core.last_bar_close_ms + 300'002;
    b.close_ms = b.open_ms + 59'999;
    o = driver::on_bar(r.bot, r.cycle, b, std::nullopt, checks());
    ASSERT_TRUE(has_note(o, "strategyDataGap"));
    EXPECT_EQ(o.notes[0].second, "5");
}

TEST(BarDriver, PriceCrossMetOnTheHighOpensOnTheNextBar) {
    BotRun r;
    r.bot.config.start = model::StartCondition::price_cross(100, model::CrossDir::Up);
    // The high touches 100 while the close stays at 95. The touch is kept in start_triggered, and
    // no cycle opens on the bar that met it.
    EXPECT_FALSE(r.bar(0, 90, 100, 90, 95).opened);
    EXPECT_TRUE(r.bot.start_triggered);
    EXPECT_FALSE(r.cycle);
    // This bar peaks at 96, below the cross price, so it can open only because the trigger was
    // remembered.
    EXPECT_TRUE(r.bar(1, 95, 96, 95, 95).opened);
}

TEST(BarDriver, RefusalsStopOrKillTheBot) {
    struct Case {
        const char* name;
        void (*setup)(model::StrategyBot&);
        BotRunState state;
        const char* note;
    };
    // Each setup makes one reason refuse the opening. The cycle limit counts as reached at
    // equality, 3 of 3, and the losses of 995 and 950 end in the same Dead state under different
    // notes, so the note tells them apart.
    const Case cases[] = {
        {"cycle limit",
         [](model::StrategyBot& b) { b.config.restart.max_cycles = 3, b.chain_cycles = 3; },
         BotRunState::Stopped, "maxCyclesReached"},
        {"end time", [](model::StrategyBot& b) { b.config.restart.end_at_ms = 1; },
         BotRunState::Stopped, "endReached"},
        {"size factor", [](model::StrategyBot& b) { b.realized_quote = -995; }, BotRunState::Dead,
         "sizeDownDead"},
        {"shrunk below minimum", [](model::StrategyBot& b) { b.realized_quote = -950; },
         BotRunState::Dead, "sizeDownBelowMin"},
        {"symbol minimum",
         [](model::StrategyBot& b) { b.lot_rules = model::LotRules{.min_qty = 1, .qty_step = 1}; },
         BotRunState::Stopped, "symbolMinimumNotMet"},
        {"price band",
         [](model::StrategyBot& b) {
             // The bar's price of 100 lies below the band of 110 to 120. The price may still come
             // back, so the bot stays Armed, unlike in the other cases.
             b.config.restart.price_band = {{110, 120}};
         },
         BotRunState::Armed, "priceBandWait"},
    };
    for (const auto& c : cases) {
        // A new bot for every case, since a refusal leaves its run state behind.
        BotRun r;
        c.setup(r.bot);
        auto o = r.bar(0, 100, 100, 100, 100);
        EXPECT_FALSE(o.opened) << c.name;
        EXPECT_EQ(r.bot.run_state, c.state) << c.name;
        EXPECT_TRUE(has_note(o, c.note)) << c.name;
    }
    BotRun r;
    r.bot.lot_rules = model::LotRules{.min_qty = 1, .qty_step = 1};
    auto o = r.bar(0, 100, 100, 100, 100);
    // The detail is the cost of the smallest order: a quantity of 1 at a price of 100, written
    // with two decimals.
    EXPECT_EQ(o.notes[0].second, "100.00");
}

TEST(BarDriver, HeldBotNotesTheReasonAndStillStepsItsCycle) {
    BotRun r;
    // With no cycle open, the held reason blocks the opening; the next bar, without a reason,
    // opens normally.
    EXPECT_FALSE(r.bar(0, 100, 100, 100, 100, "btcBreak").opened);
    r.bar(1, 100, 100, 100, 100);
    ASSERT_TRUE(r.cycle);
    // Holding must not freeze an open position: the same reason is given here, yet the take profit
    // still closes the cycle.
    auto o = r.bar(2, 100, 103, 100, 102, "btcBreak");
    EXPECT_TRUE(o.closed);
}

TEST(BarDriver, StopLossPausesTheBotWithItsStopPrice) {
    BotRun r;
    // The DCA settings are copied out, changed and put back as a whole; changing p alone would
    // leave the bot as it was.
    auto p = *r.bot.config.params.dca();
    p.sl_pct = 5;
    r.bot.config.params = p;
    r.bar(0, 100, 100, 100, 100);
    auto o = r.bar(1, 100, 100, 80, 81);
    ASSERT_TRUE(o.closed);
    EXPECT_EQ(o.closed->core.exit, ExitReason::Sl);
    EXPECT_EQ(r.bot.run_state, BotRunState::Stopped);
    ASSERT_TRUE(r.bot.stop_pause);
    EXPECT_EQ(r.bot.stop_pause->seq, 1u);
    // The pause carries the price of the last fill, the one that closed the cycle, and not the
    // trigger level worked out from sl_pct.
    EXPECT_EQ(r.bot.stop_pause->price, o.fills.back().second.price);
    EXPECT_TRUE(has_note(o, "pausedAfterStop"));
    EXPECT_EQ(r.bot.next_decision_ms, t::bar(1, 0, 0, 0, 0).close_ms + 1);
}

TEST(BarDriver, DrawdownStopClosesAtTheBarClose) {
    BotRun r;
    r.bot.config.max_drawdown_pct = 1;
    r.bar(0, 100, 100, 100, 100);
    auto o = r.bar(1, 100, 100, 98, 98);
    ASSERT_TRUE(o.closed);
    EXPECT_EQ(o.closed->core.exit, ExitReason::DdStop);
    EXPECT_EQ(r.bot.run_state, BotRunState::Stopped);
    EXPECT_TRUE(has_note(o, "ddStop"));
    // The equity reported for the closing bar is taken after the close, so no margin is in use any
    // more.
    EXPECT_EQ(o.equity->margin_quote, 0);
}

// A loss that lands exactly on the limit stops the cycle, through on_bar and
// through the quick step alike: equity is realized + budget + (result + cash).
TEST(BarDriver, DrawdownStopFiresExactlyAtTheLimit) {
    for (const bool quick : {false, true}) {
        auto bot = t::dca_bot();
        bot.config.market = model::MarketKind::Spot;
        bot.config.leverage = 1;
        // With a budget and peak of 100 and a limit of 25 percent, the stop belongs at an equity
        // of exactly 75. The second bar's close is chosen to land there, so a strict comparison in
        // either path would miss it.
        bot.config.budget = 100;
        bot.peak_equity = 100;
        bot.config.params = t::dca_params(0, 1.0, 50);
        bot.config.max_drawdown_pct = 25;
        std::vector<model::Bar> bars{t::bar(0, 100, 100, 100, 100)};
        bars.push_back(t::bar(1, 100, 100, 75.11502, 75.11502));
        // The price then stands still, so the later bars bring no new loss that could hide a stop
        // missed on the second bar.
        for (int m = 2; m < 6; ++m)
            bars.push_back(t::bar(m, 75.11502, 75.11502, 75.11502, 75.11502));
        std::optional<cycle::CycleState> c;
        std::vector<cycle::CycleState> closed;
        std::vector<double> equity(bars.size());
        for (size_t i = 0; i < bars.size();) {
            if (quick && c && c->core.open) {
                // The quick step returns how many bars it took from the front. The equity span is
                // cut to the same length as the bars still left.
                const size_t took = driver::step_quiet(bot, *c, std::span(bars).subspan(i),
                                                       std::span(equity).first(bars.size() - i));
                i += took;
                // When the quick step took every remaining bar there is none to hand to on_bar,
                // and bars[i] would read past the end.
                if (i == bars.size()) break;
            }
            auto o = driver::on_bar(bot, c, bars[i++], std::nullopt, checks());
            if (o.closed) closed.push_back(*o.closed);
        }
        ASSERT_EQ(closed.size(), 1u) << (quick ? "quick" : "bar by bar");
        EXPECT_EQ(closed[0].core.exit, ExitReason::DdStop);
        // The loss stands at 25 when the stop fires; closing the position books the remaining
        // 0.0901.
        EXPECT_NEAR(closed[0].core.cash, -25.0901, 5e-5);
        EXPECT_EQ(bot.run_state, BotRunState::Stopped);
    }
}

TEST(BarDriver, UnwalkableBarChangesNothing) {
    BotRun r;
    auto before = r.bot;
    // A NaN fails every ordered comparison, so a plain range test can let it through. The bar has
    // to be dropped before anything is opened or noted.
    EXPECT_TRUE(r.bar(0, NAN, 100, 100, 100).notes.empty());
    EXPECT_FALSE(r.cycle);
    EXPECT_EQ(r.bot.run_state, before.run_state);
    EXPECT_FALSE(r.bar(0, 100, 90, 95, 95).opened);  // low above high
}

TEST(BarDriver, WaitingBarsCountOnlyAfterTheFirstCycle) {
    BotRun r;
    // The decision time lies five minutes ahead, so the bars at minutes 0 and 1 are both waiting
    // bars. Only the second counts, because cycles_done is 1 by then.
    r.bot.next_decision_ms = t::bar(5, 0, 0, 0, 0).open_ms;
    auto o = r.bar(0, 100, 100, 100, 100);
    EXPECT_TRUE(o.notes.empty());
    EXPECT_EQ(r.bot.util.bars, 0);
    r.bot.cycles_done = 1;
    r.bar(1, 100, 100, 100, 100);
    EXPECT_EQ(r.bot.util.bars, 1);
}

TEST(BarDriver, ForceCloseStopsTheBotAndHandsOutTheCloseFills) {
    BotRun r;
    // Without an open cycle there is nothing to close, and the empty result tells the caller so.
    EXPECT_FALSE(driver::force_close(r.bot, r.cycle, 1, ExitReason::Manual, 100));
    r.bar(0, 100, 100, 100, 100);
    // The caller supplies the time and the price. The cycle takes 999 as its time even though the
    // bar it opened on ended later.
    auto f = driver::force_close(r.bot, r.cycle, 999, ExitReason::Manual, 100);
    ASSERT_TRUE(f);
    EXPECT_FALSE(r.cycle);
    EXPECT_EQ(f->closed.core.exit, ExitReason::Manual);
    EXPECT_EQ(f->closed.core.now_ms, 999u);
    ASSERT_EQ(f->fills.size(), 1u);
    EXPECT_EQ(r.bot.run_state, BotRunState::Stopped);
    EXPECT_EQ(r.bot.cycles_done, 1u);
}

TEST(BarDriver, WaitingRoundsUpToTheNextDecisionMinute) {
    auto bot = t::dca_bot();
    // Integer division drops the remainder, so this is a whole hour and the offsets below are easy
    // to read as minutes.
    const uint64_t ten = 1'700'000'000'000 / 3'600'000 * 3'600'000;
    bot.next_decision_ms = ten + 1;
    bot.cycles_done = 1;
    auto w = driver::waiting(bot, ten + 30'000);
    EXPECT_EQ(w.reason, "nextBar");
    // The first whole minute at or after ten + 1 starts at ten + 60,000, and its bar is complete
    // at ten + 120,000.
    EXPECT_EQ(w.at_ms, ten + 120'000);
    Json j = w;
    // The text is compared as a whole, so key order and the explicit nulls are part of what is
    // checked.
    EXPECT_EQ(j.dump(), R"({"reason":"nextBar","atMs":)" + std::to_string(ten + 120'000) +
                            R"(,"price":null,"direction":null})");
    // The reason depends on the clock: before next_decision_ms it is the cooldown, after it only
    // the next bar is awaited.
    EXPECT_EQ(driver::waiting(bot, ten - 60'000).reason, "cooldown");
}

TEST(WalkHelpers, SeqOfAndClosedNoteDetail) {
    // The number after the first dash is the sequence, and a suffix such as so2 is ignored.
    // Missing, unreadable or too large numbers give 0; 4294967296 is one more than 32 bits can
    // hold.
    EXPECT_EQ(walk::seq_of("oeabc-17-so2"), 17u);
    EXPECT_EQ(walk::seq_of("oeabc-+17"), 17u);
    EXPECT_EQ(walk::seq_of("oeabc"), 0u);
    EXPECT_EQ(walk::seq_of("oeabc--x"), 0u);
    EXPECT_EQ(walk::seq_of("oeabc-4294967296-b"), 0u);
    auto c = t::open_cycle(t::dca_bot(), t::bar(0, 100, 100, 100, 100));
    c.core.seq = 3;
    c.core.cash = 12.34567891;
    c.core.close(ExitReason::Tp);
    // The parts are exit, sequence, cash and the cash as a percentage of the second argument:
    // 12.34567891 of 1000 is 1.2346. With 0 there is nothing to divide by, so the last part stays
    // empty.
    EXPECT_EQ(walk::closed_note_detail(c, 1000), "tp|3|12.34567891|1.2346");
    EXPECT_EQ(walk::closed_note_detail(c, 0), "tp|3|12.34567891|");
}

TEST(WalkHelpers, WalkSkipsBarsAtOrBeforeTheCursor) {
    auto bot = t::dca_bot();
    std::optional<cycle::CycleState> c;
    std::vector<model::Bar> bars{t::bar(0, 100, 100, 100, 100), t::bar(1, 100, 100, 100, 100)};
    // The cursor is the close of the first bar, so that bar counts as done and the cycle opens on
    // the second.
    auto r = walk::walk_bars(bot, c, bars, bars[0].close_ms, std::nullopt, checks());
    ASSERT_TRUE(c);
    EXPECT_EQ(c->core.opened_at, bars[1].open_ms);
    EXPECT_TRUE(r.clear_last_note);
    EXPECT_EQ(r.batch.equity.size(), 1u);
}

// A backtest's bots book the same fills without client ids; a paper bot's
// fills keep theirs.
TEST(BarDriver, FillIdsOffBooksTheSameFillsWithoutIds) {
    // The unary plus turns each lambda into a plain function pointer. Without it the two have
    // different types and cannot share one list.
    for (auto make : {+[] { return t::dca_bot(); }, +[] { return t::grid_bot(); }}) {
        auto named = make(), bare = make();
        std::optional<cycle::CycleState> a, b;
        auto off = checks();
        off.fill_ids = false;
        size_t fills = 0;
        double price = 100;
        for (int m = 0; m < 400; ++m) {
            // The sine takes about 79 minutes per swing, so 400 minutes bring some five swings of
            // 4 percent each way, enough for cycles to fill and close.
            const double next = 100 * (1 + 0.04 * std::sin(m * 0.08) + 0.002 * std::cos(m));
            const auto bar = t::bar(m, price, std::max(price, next) * 1.002,
                                    std::min(price, next) * 0.998, next);
            price = next;
            auto x = driver::on_bar(named, a, bar, std::nullopt, checks());
            auto y = driver::on_bar(bare, b, bar, std::nullopt, off);
            ASSERT_EQ(x.fills.size(), y.fills.size()) << "minute " << m;
            for (size_t i = 0; i < x.fills.size(); ++i) {
                EXPECT_EQ(x.fills[i].second.client_id.view().substr(0, 2), "oe");
                EXPECT_EQ(y.fills[i].second.client_id.size(), 0u);
                // The id is copied across before comparing, so any other difference between the
                // two fills still fails the test.
                auto same = y.fills[i];
                same.second.client_id = x.fills[i].second.client_id;
                EXPECT_EQ(same, x.fills[i]);
            }
            fills += x.fills.size();
            EXPECT_EQ(named.realized_quote, bare.realized_quote);
        }
        // Guards against a walk that books next to nothing, where the comparisons above would pass
        // without proving much.
        EXPECT_GT(fills, 10u);
        EXPECT_EQ(named.cycles_done, bare.cycles_done);
    }
}

// The bot as the driver leaves it, field by field.
void expect_same_bot(const model::StrategyBot& a, const model::StrategyBot& b, const char* name,
                     size_t bar) {
    // Doubles are compared exactly, so the quick step has to reach the same values and not just
    // close ones. The checks do not abort, so one failure lists every field that differs.
    EXPECT_EQ(a.run_state, b.run_state) << name << " bar " << bar;
    EXPECT_EQ(a.realized_quote, b.realized_quote) << name << " bar " << bar;
    EXPECT_EQ(a.peak_equity, b.peak_equity) << name << " bar " << bar;
    EXPECT_EQ(a.max_dd_quote, b.max_dd_quote) << name << " bar " << bar;
    EXPECT_EQ(a.cycles_done, b.cycles_done) << name << " bar " << bar;
    EXPECT_EQ(a.chain_cycles, b.chain_cycles) << name << " bar " << bar;
    EXPECT_EQ(a.next_decision_ms, b.next_decision_ms) << name << " bar " << bar;
    EXPECT_EQ(a.util, b.util) << name << " bar " << bar;
    EXPECT_EQ(a.dead_reason, b.dead_reason) << name << " bar " << bar;
    EXPECT_EQ(a.stop_pause, b.stop_pause) << name << " bar " << bar;
}

// The quick step over bars that book nothing takes only bars on which on_bar
// books nothing, and leaves the bot, the cycle and the equity exactly as
// on_bar does; it hands every other bar back. The walks meet safety orders,
// take profits, trailing, stop losses, the drawdown stop and floor,
// timeouts, a grid's fills, take profit and band stops, funding paid and
// unknown, data gaps and bars that cannot be walked.
TEST(BarDriver, QuietStepTakesOnlyBarsThatBookNothing) {
    struct Case {
        const char* name;
        model::StrategyBot bot;
    };
    std::vector<Case> cases;
    cases.push_back({"dcaLong", t::dca_bot()});
    {
        auto b = t::dca_bot();
        b.config.side = model::Side::Short;
        auto p = *b.config.params.dca();
        p.trailing_pct = 0.3;
        p.sl_pct = 6;
        p.max_duration_min = 150;
        b.config.params = p;
        b.config.max_drawdown_pct = 25;
        b.config.restart.cooldown_min = 3;
        cases.push_back({"dcaShortTrailStopTimeoutDrawdown", b});
    }
    {
        auto b = t::dca_bot();
        // At 20 times leverage a move of about 5 percent uses up the margin, and after_liquidation
        // lets the bot carry on afterwards.
        b.config.leverage = 20;
        b.config.restart.after_liquidation = true;
        cases.push_back({"dcaLongLiquidations", b});
    }
    {
        auto b = t::grid_bot();
        auto g = *b.config.params.grid();
        g.take_profit_pct = 2;
        g.stop_out_pct = 4;
        g.max_duration_min = 200;
        b.config.params = g;
        cases.push_back({"gridNeutralTakeProfitStops", b});
    }
    {
        auto b = t::grid_bot();
        b.config.side = model::Side::Long;
        b.config.leverage = 3;
        auto g = *b.config.params.grid();
        g.trailing_up = true;
        b.config.params = g;
        b.config.max_drawdown_pct = 20;
        cases.push_back({"gridLongTrailingDrawdown", b});
    }
    for (auto& k : cases) {
        // The same seed for every case gives each bot the same bars, as the batch sizes are drawn
        // only after the bars are built.
        std::mt19937_64 rng(7);
        std::normal_distribution<double> step(0, 0.003);
        std::uniform_real_distribution<double> wick(0, 0.002);
        std::vector<model::Bar> bars;
        double price = 100;
        int minute = 0;
        for (int i = 0; i < 6000; ++i) {
            const double close = price * std::exp(step(rng));
            auto b = t::bar(minute, price, std::max(price, close) * (1 + wick(rng)),
                            std::min(price, close) * (1 - wick(rng)), close);
            if (i % 97 == 0) b.funding = 0.0002 * std::sin(i);
            if (i % 331 == 0) b.funding_unknown = true;
            if (i % 709 == 0) std::swap(b.low, b.high);  // cannot be walked
            bars.push_back(b);
            price = close;
            // A step of 9 leaves out eight minutes, more than the five a gap may last before it is
            // noted.
            minute += i % 503 == 0 ? 9 : 1;  // now and then a gap
        }
        // One bot goes through on_bar alone and serves as the reference; the other uses the quick
        // step wherever it can. Cycle a belongs to the first, b to the second.
        auto one = k.bot, batched = k.bot;
        std::optional<cycle::CycleState> a, b;
        std::uniform_int_distribution<size_t> batch(1, 12);
        size_t quiet = 0, booked = 0;
        std::vector<double> equity(12);
        for (size_t i = 0; i < bars.size();) {
            size_t room = 0, took = 0;
            // The quick step needs an open cycle. Without one, room and took stay 0 and both bots
            // take the bar through on_bar.
            if (b) {
                room = std::min(batch(rng), bars.size() - i);
                took = driver::step_quiet(batched, *b, std::span(bars).subspan(i, room),
                                          std::span(equity).first(room));
            }
            // Replays the bars the quick step took on the reference bot, one by one. Each must
            // book nothing there and give the same equity.
            for (size_t j = 0; j < took; ++j, ++i) {
                auto o = driver::on_bar(one, a, bars[i], std::nullopt, checks());
                ASSERT_TRUE(o.fills.empty() && o.notes.empty() && !o.closed && !o.opened)
                    << k.name << " bar " << i;
                ASSERT_TRUE(o.equity) << k.name << " bar " << i;
                EXPECT_EQ(o.equity->equity_quote, equity[j]) << k.name << " bar " << i;
                ++quiet;
            }
            // With a room of 5 and 3 taken, the fourth bar was handed back and goes through on_bar
            // for both. With all 5 taken no bar was refused, so the next round simply asks again.
            if (took == 0 || took < room) {
                auto x = driver::on_bar(one, a, bars[i], std::nullopt, checks());
                auto y = driver::on_bar(batched, b, bars[i], std::nullopt, checks());
                EXPECT_EQ(x.fills, y.fills) << k.name << " bar " << i;
                EXPECT_EQ(x.notes, y.notes) << k.name << " bar " << i;
                EXPECT_EQ(x.equity, y.equity) << k.name << " bar " << i;
                EXPECT_EQ(x.closed, y.closed) << k.name << " bar " << i;
                if (!x.fills.empty() || !x.notes.empty()) ++booked;
                ++i;
            }
            // By now i points past the last bar walked, so a failure message names the bar after
            // the one that caused it.
            ASSERT_EQ(a, b) << k.name << " bar " << i;
            expect_same_bot(one, batched, k.name, i);
            // A bot that stopped or died goes on, so every walk keeps meeting events.
            if (!a && one.run_state != BotRunState::Armed) {
                // Both bots get the same reset, or they would differ from here on for a reason
                // that has nothing to do with the quick step.
                one.run_state = batched.run_state = BotRunState::Armed;
                one.dead_reason = batched.dead_reason = std::nullopt;
                one.chain_cycles = batched.chain_cycles = 0;
            }
        }
        // Both kinds of bar have to turn up often: a quick step that refused everything would pass
        // each comparison above and fail here.
        EXPECT_GT(quiet, 1000u) << k.name;
        EXPECT_GT(booked, 20u) << k.name;
    }
}

}  // namespace
}  // namespace vorlo::bot::strategy
