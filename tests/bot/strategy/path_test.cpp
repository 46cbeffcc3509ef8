/*
 * Tests how a simulated cycle moves through price bars: in which order a bar's extremes are
 * visited, which fills result and how the cycle ends. Cycles are opened on a flat bar at 100 and
 * then driven by step_bar, which returns the fills and changes the cycle in place. Funding,
 * deadlines, running peaks, refused input and the protective stop each have their own test. The
 * last test calls walk_bar directly, to hold the fast mode against the reference mode on random
 * bars.
 */
#include <gtest/gtest.h>

#include <random>

#include "bot/strategy/cycle.h"
#include "bot/strategy/cycle_step.h"
#include "bot/strategy/path.h"
#include "bot/strategy/sim_fixtures.h"
#include "bot/strategy/strategy_test_util.h"

using namespace vorlo;
using namespace vorlo::bot::strategy;
using namespace vorlo::bot::strategy::testing;
using cycle::CycleState;
using model::ExitReason;
using model::Side;

namespace {

// Opens a DCA cycle on a flat bar at 100 with 1000 to spend, so that without safety orders and at
// leverage 1 it holds 10 units. The events of the opening are cleared, leaving the cycle with
// those of later steps. With the default arguments it is long and free of costs.
CycleState open_dca(model::DcaParams p, Side side = Side::Long, costs::CostModel c = no_costs(),
                    double leverage = 1) {
    auto cy =
        ok(CycleState::open_dca(terms(c, 1000, leverage, side), p, bar(0, 100, 100, 100, 100)));
    cy.core.events.clear();
    return cy;
}

// Futures terms with slippage and both fees set to zero, so that funding is what remains to move
// the cash.
costs::CostModel futures_no_slip() {
    auto c = costs::CostModel::for_market(model::MarketKind::Futures);
    c.slippage = 0;
    c.taker = 0;
    c.maker = 0;
    return c;
}

}  // namespace

TEST(StrategyPath, AdverseOrderDecidesWhenItStopsTheCycle) {
    // Entry 100, take profit 105, stop 95; the bar falls from 100 to 99 but
    // touched both 106 and 94.
    auto p = dca_params(0, 10, 5);
    p.sl_pct = 5;
    // The adverse trial goes down first and meets the stop at 95 on the leg from 100 to 94. That
    // result stands, and the natural path is not booked on top of it.
    auto with_stop = open_dca(p);
    auto fills = cycle::step_bar(with_stop, bar(1, 100, 106, 94, 99), false);
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].client_id, "oeabcdefgh-1-sl0");
    EXPECT_EQ(fills[0].price, 95);
    EXPECT_EQ(with_stop.core.exit, ExitReason::Sl);
    EXPECT_EQ(with_stop.core.legs, 1u);  // the trial's own leg count came along

    // Without a stop there is no trial: high first, the take profit.
    auto no_stop = open_dca(dca_params(0, 10, 5));
    fills = cycle::step_bar(no_stop, bar(1, 100, 106, 94, 99), false);
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].client_id, "oeabcdefgh-1-tp0");
    EXPECT_EQ(no_stop.core.exit, ExitReason::Tp);

    // A trial that ends in a take profit is thrown away; the natural path
    // books its fill once.
    auto missed = open_dca(p);
    // The low of 96 stays above the stop at 95, so the trial runs on to 106. Starting over goes to
    // the high first and needs one leg; a count of 2 would mean that the trial's legs had leaked
    // in.
    fills = cycle::step_bar(missed, bar(1, 100, 106, 96, 99), false);
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].client_id, "oeabcdefgh-1-tp0");
    EXPECT_EQ(missed.core.legs, 1u);
}

TEST(StrategyPath, FlatBarWalksTheAdverseExtremeFirst) {
    // Rung at 95 (short: 105), take profit 5 %: walking high first would
    // take profit at 105 (short: 95) without the rung.
    auto p = dca_params(1, 5, 5);
    // The bar opens and closes at 100, so it has no direction of its own. Going to 94 first fills
    // the rung at 95 with 500, which makes 5 + 5.263 units at an average of 97.436. The target is
    // 5 % above that, 102.308, and the way up to 106 reaches it in the same bar.
    auto longs = open_dca(p);
    auto fills = cycle::step_bar(longs, bar(1, 100, 106, 94, 100), false);
    ASSERT_EQ(fills.size(), 2u);
    EXPECT_EQ(fills[0].client_id, "oeabcdefgh-1-so1");
    EXPECT_EQ(fills[1].client_id, "oeabcdefgh-1-tp1");
    EXPECT_DOUBLE_EQ(fills[1].price, 1000 / (5 + 500.0 / 95) * 1.05);
    EXPECT_EQ(longs.core.exit, ExitReason::Tp);
    // Mirrored for the short: 106 comes first and fills the rung at 105, the average becomes
    // 102.439, and the target 5 % below, 97.317, is met on the way to 94.
    auto shorts = open_dca(p, Side::Short);
    fills = cycle::step_bar(shorts, bar(1, 100, 106, 94, 100), false);
    ASSERT_EQ(fills.size(), 2u);
    EXPECT_EQ(fills[0].client_id, "oeabcdefgh-1-so1");
    EXPECT_DOUBLE_EQ(fills[1].price, 1000 / (5 + 500.0 / 105) * 0.95);
}

TEST(StrategyPath, GapLegOnlyAfterAPreviousCloseThatDiffers) {
    auto c = open_dca(dca_params(1, 10, 50));
    c.core.prev_close = 90;  // ignored on the bar the cycle opened
    cycle::step_bar(c, bar(0, 100, 101, 99, 100), true);
    // A bar without a gap has three legs: open to one extreme, to the other, then to the close.
    EXPECT_EQ(c.core.legs, 3u);
    // Opens at 100, where the last bar closed, so there is again no gap leg and the count goes
    // from 3 to 6.
    cycle::step_bar(c, bar(1, 100, 101, 99, 100.5), false);
    EXPECT_EQ(c.core.legs, 6u);
    // Opens at 100 after a close of 100.5. The step between them is a leg of its own, so this bar
    // adds four.
    cycle::step_bar(c, bar(2, 100, 101, 99, 100), false);
    EXPECT_EQ(c.core.legs, 10u);
    EXPECT_EQ(c.core.prev_close, 100);
    EXPECT_EQ(c.core.last_bar_close_ms, bar(2, 0, 0, 0, 0).close_ms);
}

TEST(StrategyPath, FundingAtTheOpen) {
    // The position is 10 units at 100, so a rate of 0.0001 costs 10 * 100 * 0.0001 = 0.1. It is
    // booked as a fee at the bar's open time, not as a realized result, and a flat bar leaves
    // nothing else to fill.
    auto c = open_dca(dca_params(0, 10, 50), Side::Long, futures_no_slip());
    auto b = bar(1, 100, 100, 100, 100);
    b.funding = 0.0001;
    auto fills = cycle::step_bar(c, b, false);
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].client_id, "oeabcdefgh-1-fund");
    EXPECT_EQ(fills[0].kind, model::FillKind::Funding);
    EXPECT_EQ(fills[0].liquidity, model::Liquidity::Taker);
    EXPECT_DOUBLE_EQ(fills[0].qty, 10);
    EXPECT_DOUBLE_EQ(fills[0].fee_quote, 0.1);
    EXPECT_EQ(fills[0].realized_quote, 0);
    EXPECT_EQ(fills[0].ts, b.open_ms);
    EXPECT_DOUBLE_EQ(c.core.funding, 0.1);
    EXPECT_DOUBLE_EQ(c.core.cash, -0.1);
    // A short receives a positive rate.
    auto s = open_dca(dca_params(0, 10, 50), Side::Short, futures_no_slip());
    cycle::step_bar(s, b, false);
    EXPECT_DOUBLE_EQ(s.core.funding, -0.1);
    EXPECT_DOUBLE_EQ(s.core.cash, 0.1);
    // A rate of 0 books nothing; an unknown rate marks the total incomplete.
    b = bar(2, 100, 100, 100, 100);
    // The two settings are independent: the zero rate produces no fill, yet the flag still marks
    // the cycle.
    b.funding = 0;
    b.funding_unknown = true;
    EXPECT_TRUE(cycle::step_bar(c, b, false).empty());
    EXPECT_TRUE(c.core.funding_unknown);
    // Spot charges no funding and ignores the flag.
    auto spot = open_dca(dca_params(0, 10, 50));
    b.funding = 0.01;
    EXPECT_TRUE(cycle::step_bar(spot, b, false).empty());
    EXPECT_FALSE(spot.core.funding_unknown);
    EXPECT_EQ(spot.core.funding, 0);
}

TEST(StrategyPath, TimeoutAtTheFirstBarThatReachesTheDeadline) {
    auto p = dca_params(0, 10, 50);
    p.max_duration_min = 60;
    auto t = terms(no_costs(), 1000, 1, Side::Long);
    t.max_duration_min = 60;
    auto c = ok(CycleState::open_dca(t, p, bar(0, 100, 100, 100, 100)));
    // 60 minutes are 3,600,000 ms, counted from the open of the first bar.
    EXPECT_EQ(c.core.deadline_ms, kT0 + 3'600'000);
    // Bar 59 would end at T + 3,599,999, the last millisecond before the deadline. One millisecond
    // is taken off so that it falls short.
    auto early = bar(59, 101, 101, 101, 101);
    early.close_ms -= 1;  // T + 3,599,998
    cycle::step_bar(c, early, false);
    EXPECT_TRUE(c.core.open);
    // The cycle closes at this bar's close price, 102, and the fill carries the close time, not
    // the deadline.
    auto fills = cycle::step_bar(c, bar(60, 101, 101, 101, 102), false);
    EXPECT_EQ(c.core.exit, ExitReason::Timeout);
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].client_id, "oeabcdefgh-1-close");
    EXPECT_EQ(fills[0].price, 102);
    EXPECT_EQ(fills[0].ts, bar(60, 0, 0, 0, 0).close_ms);
    EXPECT_EQ(c.core.now_ms, bar(60, 0, 0, 0, 0).close_ms);
}

TEST(StrategyPath, FlatGridClosesWithoutATrade) {
    auto g = grid_params(model::GridRange::absolute(90, 110), 4);
    auto t = terms(no_costs(), 410, 1, Side::Neutral);
    // The deadline is T + 60,000 and the opening bar ends at T + 59,999. That counts as reached,
    // so the cycle ends on its first bar.
    t.max_duration_min = 1;
    auto c = ok(CycleState::open_grid(t, g, bar(0, 100, 100, 100, 100)));
    // With no position to sell, the exit is recorded without any fill. Code that looks for the end
    // of a cycle must therefore read the exit and not wait for a closing fill.
    EXPECT_TRUE(cycle::step_bar(c, bar(0, 100, 101, 99, 100), true).empty());
    EXPECT_EQ(c.core.exit, ExitReason::Timeout);
    g.take_profit_pct = 1;
    auto tp = ok(CycleState::open_grid(terms(no_costs(), 410, 1, Side::Neutral), g,
                                       bar(0, 100, 100, 100, 100)));
    // The target is 1 % of 410, which is 4.1. Setting the cash by hand reaches it without a trade.
    tp.core.cash = 4.1;
    EXPECT_TRUE(cycle::step_bar(tp, bar(0, 100, 101, 99, 100), true).empty());
    EXPECT_EQ(tp.core.exit, ExitReason::GridTp);
}

TEST(StrategyPath, PeaksAndWorstResult) {
    auto c = open_dca(dca_params(1, 10, 50));
    // The rung at 90 adds 500 / 90 = 5.556 units to the first 5. At the low of 85 the 10.556 units
    // are worth 897.22 against 1000 paid, a worst result of -102.78.
    cycle::step_bar(c, bar(1, 100, 100, 85, 85), false);
    const auto& st = *c.dca();
    EXPECT_DOUBLE_EQ(c.core.max_notional, 1000);
    EXPECT_DOUBLE_EQ(c.core.max_margin, 1000);
    EXPECT_DOUBLE_EQ(c.core.max_adverse_quote, st.q * 85 - 1000);
    cycle::step_bar(c, bar(2, 85, 99, 85, 99), false);
    EXPECT_DOUBLE_EQ(c.core.max_adverse_quote, st.q * 85 - 1000);  // the lowest stays
}

TEST(StrategyPath, ClosedCycleAndRefusedBarChangeNothing) {
    auto c = open_dca(dca_params(0, 10, 5));
    // The take profit at 105 lies below the high of 106, so the cycle is closed before the
    // comparison starts.
    cycle::step_bar(c, bar(1, 100, 106, 100, 106), false);
    ASSERT_FALSE(c.core.open);
    const auto before = cycle::state_text(c);
    // A closed cycle takes no more bars: the drop to 50 yields no fills and leaves the state text
    // as it was.
    EXPECT_TRUE(cycle::step_bar(c, bar(2, 50, 50, 50, 50), false).empty());
    EXPECT_EQ(cycle::state_text(c), before);

    auto open = open_dca(dca_params(1, 10, 5));
    const auto text = cycle::state_text(open);
    cycle::StepScratch scratch;
    // Starts with one leftover fill, to show that the output is emptied even when the bar is
    // refused.
    std::vector<model::Fill> fills{model::Fill{}};
    // An open that is not a number, a low of 0, a low above the high, and an infinite high. Each
    // is refused before the cycle changes, so the same cycle can be used for all four.
    for (auto broken : {bar(1, NAN, 101, 99, 100), bar(1, 100, 101, 0, 100),
                        bar(1, 100, 99, 101, 100), bar(1, 100, INFINITY, 99, 100)}) {
        auto st = cycle::step_bar(open, broken, false, scratch, fills);
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error(), "barInvalid");
        EXPECT_TRUE(fills.empty());
        EXPECT_EQ(cycle::state_text(open), text);
    }
    // Opening a cycle checks its bar as well; the open of -1 is refused with the same error as in
    // a step.
    auto refused = CycleState::open_dca(terms(no_costs(), 1000, 1, Side::Long),
                                        dca_params(1, 10, 5), bar(0, -1, 100, 90, 95));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "barInvalid");
    // Leverage must be finite and above 0. The bar is valid here, so the error comes from the
    // terms.
    for (double lev : {0.0, -1.0, double(NAN), double(INFINITY)}) {
        auto r = CycleState::open_grid(terms(no_costs(), 1000, lev, Side::Long),
                                       grid_params(model::GridRange::absolute(90, 110), 4),
                                       bar(0, 100, 100, 100, 100));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "cycleTermsInvalid");
    }
}

TEST(StrategyPath, ProtectiveStop) {
    auto p = dca_params(0, 10, 50);
    p.sl_pct = 5;
    auto c = open_dca(p);  // q 10, n 1000, stop 95
    // 5 % below the entry at 100 is 95, and the result names both the reason and the price.
    EXPECT_EQ(c.protective_stop_exit(), (CycleState::StopExit{ExitReason::Sl, 95}));
    c.core.dd_floor = -30;  // (-30 + 1000) / 10 = 97, nearer than the stop
    EXPECT_EQ(c.protective_stop_exit(), (CycleState::StopExit{ExitReason::DdStop, 97}));
    // (-2000 + 1000) / 10 = -100, so the floor drops out and the ordinary stop is reported again.
    c.core.dd_floor = -2000;  // a price below 0 does not count
    EXPECT_EQ(c.protective_stop_exit(), (CycleState::StopExit{ExitReason::Sl, 95}));
    // Without a position there is nothing to protect, even though the stop settings are still in
    // place.
    c.dca()->q = 0;
    EXPECT_FALSE(c.protective_stop_exit());

    auto g = grid_params(model::GridRange::absolute(90, 110), 4);
    auto longs = ok(CycleState::open_grid(terms(no_costs(), 410, 1, Side::Long), g,
                                          bar(0, 100, 100, 100, 100)));
    // Two stops compete: the fixed one at 85 and one 10 % below 100, at 90. The falling price
    // meets 90 first, so that is the one returned.
    longs.grid()->lo_stop = 85;
    longs.grid()->stop_long = 0.1;
    EXPECT_EQ(longs.protective_stop_exit(), (CycleState::StopExit{ExitReason::Stop, 90}));
    auto shorts = ok(CycleState::open_grid(terms(no_costs(), 410, 1, Side::Short), g,
                                           bar(0, 100, 100, 100, 100)));
    // For a short the lower of the two is nearer: 5 % above 100 is 105, which comes before 120.
    shorts.grid()->hi_stop = 120;
    shorts.grid()->stop_short = 0.05;
    EXPECT_EQ(shorts.protective_stop_exit(), (CycleState::StopExit{ExitReason::Stop, 105}));
    auto flat = ok(CycleState::open_grid(terms(no_costs(), 410, 1, Side::Neutral), g,
                                         bar(0, 100, 100, 100, 100)));
    // The neutral grid holds nothing at 100, so its stop level alone gives no protective exit.
    flat.grid()->lo_stop = 85;
    EXPECT_FALSE(flat.protective_stop_exit());
}

// The fast walk must never change an outcome: random bars over cycles with
// every kind of stop, walked both ways.
TEST(StrategyPath, FastWalkGivesTheReferenceResult) {
    // The fixed seed gives the generator the same sequence in each run, so a mismatch can be
    // reproduced from the run and bar numbers in its message.
    std::mt19937_64 rng(20240601);
    std::normal_distribution<double> step(0, 0.004);
    std::uniform_real_distribution<double> wick(0, 0.006);
    auto fut = costs::CostModel::for_market(model::MarketKind::Futures);
    auto dca_stop = dca_params(6, 1, 1.5);
    dca_stop.stop_margin_pct = 30;
    auto grid_stop = grid_params(model::GridRange::relative(6, 6), 30, model::Spacing::Geom);
    grid_stop.stop_margin_pct = 25;
    grid_stop.stop_out_pct = 2;
    auto grid_trail = grid_params(model::GridRange::relative(4, 4), 12);
    grid_trail.trailing_up = true;
    // One kind of cycle to walk: DCA or grid, its side and leverage, and whether it also gets a
    // drawdown floor.
    struct Case {
        bool dca;
        Side side;
        double leverage;
        bool dd;
    };
    const Case cases[] = {{true, Side::Long, 3, true},     {true, Side::Short, 2, false},
                          {true, Side::Long, 5, false},    {false, Side::Long, 3, true},
                          {false, Side::Neutral, 2, true}, {false, Side::Short, 4, false}};
    int trials_compared = 0;
    // The six cases repeat over the 40 runs. As 6 is even, a case is met either on odd runs or on
    // even runs, never both: the long and short grids get grid_stop and the neutral one gets
    // grid_trail. Reordering the cases changes these pairs.
    for (int run = 0; run < 40; ++run) {
        const Case& k = cases[run % 6];
        auto t = terms(fut, 1000, k.leverage, k.side);
        auto first = bar(0, 100, 100, 100, 100);
        CycleState c = k.dca
                           ? ok(CycleState::open_dca(t, dca_stop, first))
                           : ok(CycleState::open_grid(t, run % 2 ? grid_stop : grid_trail, first));
        if (k.dd) c.core.dd_floor = -60;
        double price = 100;
        // Each mode keeps its own scratch across all bars of a run. Reuse is thus tested too, and
        // neither walk can see what the other left behind.
        cycle::TrialScratch scratch_a, scratch_b;
        for (int i = 1; i < 400 && c.core.open; ++i) {
            const double open = price;
            const double close = open * (1 + step(rng));
            // The wicks reach outward from the higher and the lower of open and close, so the
            // candle is well formed until the change below.
            auto b = bar(i, open, std::max(open, close) * (1 + wick(rng)),
                         std::min(open, close) * (1 - wick(rng)), close);
            if (i % 37 == 0) b.funding = 0.0001;
            // The midpoint is still not below the low, so the bar passes check_bar, but the higher
            // of open and close now lies above the high.
            if (i % 53 == 0)
                b.high = (open + close) / 2;  // a candle whose open or close lies outside
            // Both walks start from equal copies of the cycle. The clock is set on each by hand,
            // because walk_bar is called here directly and not through step_bar.
            CycleState a = c, s = c;
            a.core.now_ms = s.core.now_ms = b.open_ms;
            const bool has_prev = c.core.prev_close.has_value();
            // The 0 is a mere filler for a cycle without a previous close; has_prev goes along
            // with it to say so.
            const double prev = has_prev ? *c.core.prev_close : 0;
            path::walk_bar(a, b, has_prev, prev, scratch_a, path::Mode::Reference);
            path::walk_bar(s, b, has_prev, prev, scratch_b, path::Mode::Fast);
            ASSERT_EQ(cycle::state_text(a), cycle::state_text(s)) << "run " << run << " bar " << i;
            ++trials_compared;
            // The copies are dropped and the cycle itself moves on through step_bar. The next
            // comparison thus starts from a state of the normal course, with its open orders and
            // earlier fills.
            cycle::step_bar(c, b, false);
            price = close;
        }
    }
    // A cycle that closes ends its run early. This bound keeps the test from passing on a handful
    // of bars, out of at most 40 * 399 = 15,960.
    EXPECT_GT(trials_compared, 2000);
}
