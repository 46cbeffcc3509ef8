/*
 * Follows one DCA cycle through fills, stops, take profit, trailing and liquidation, with numbers
 * small enough to check by hand. Tests open a cycle on a flat bar at 100, then either feed whole
 * bars to `step_bar`, which splits them into legs, or drive a single price move with `dca::seg`.
 * The ids, prices, legs and cash that result show which order wins when several are reached in one
 * move. The last tests cover refused openings, rounding to the quantity step and the smallest
 * order size.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "bot/strategy/cycle.h"
#include "bot/strategy/cycle_step.h"
#include "bot/strategy/dca.h"
#include "bot/strategy/limits.h"
#include "bot/strategy/sim_fixtures.h"
#include "bot/strategy/strategy_test_util.h"

using namespace vorlo;
using namespace vorlo::bot::strategy;
using namespace vorlo::bot::strategy::testing;
using cycle::CycleState;
using model::ExitReason;
using model::Side;

namespace {

// 1000 over three equal orders at 100, 90 and 80, take profit 5 %, no costs.
struct Ladder : ::testing::Test {
    // `open()` reads this when called, so a test that wants other terms must change it first.
    model::DcaParams p = dca_params(2, 10, 5);
    CycleState open(Side side = Side::Long, costs::CostModel c = no_costs()) {
        return ok(CycleState::open_dca(terms(c, 1000, 1, side), p, bar(0, 100, 100, 100, 100)));
    }
    static std::vector<std::string> ids(const std::vector<model::Fill>& fills) {
        std::vector<std::string> out;
        for (const auto& f : fills) out.push_back(f.client_id.str());
        return out;
    }
    using Ids = std::vector<std::string>;
};

// The notional of each of the three equal orders, about 333.33.
const double kU = 1000.0 / 3;

}  // namespace

TEST_F(Ladder, OpenFillsTheBaseOrderAndLaysOutTheRungs) {
    auto c = open();
    const auto& st = *c.dca();
    EXPECT_EQ(st.s, 1);
    EXPECT_DOUBLE_EQ(st.q, kU / 100);
    EXPECT_DOUBLE_EQ(st.n, kU);
    EXPECT_DOUBLE_EQ(st.a, 100);
    EXPECT_DOUBLE_EQ(st.tp, 105);
    EXPECT_FALSE(st.sl);
    // At leverage 1 the margin equals the notional, and no liquidation price is set.
    EXPECT_FALSE(st.liq);
    EXPECT_EQ(st.so_px, (std::vector<double>{90, 80}));
    EXPECT_DOUBLE_EQ(st.committed, 1000);
    EXPECT_EQ(c.core.fills, 1u);
    ASSERT_EQ(c.core.events.size(), 1u);
    EXPECT_EQ(c.core.events[0].client_id, "oeabcdefgh-1-base");
    EXPECT_EQ(c.core.events[0].ts, kT0);
    // Each rung's quantity is its notional over its own price: 333.33 / 90 = 3.7037. The take
    // profit carries the number of filled rungs in its id, and is active from the leg after the
    // one in which it was set.
    EXPECT_EQ(compact(c.open_orders()),
              R"([{"clientId":"oeabcdefgh-1-so1","role":{"role":"safety","index":1},)"
              R"("side":"buy","kind":"limit","price":90.0,"qty":3.7037037037037033,)"
              R"("activeFromLeg":0,"state":"open"},)"
              R"({"clientId":"oeabcdefgh-1-so2","role":{"role":"safety","index":2},)"
              R"("side":"buy","kind":"limit","price":80.0,"qty":4.166666666666666,)"
              R"("activeFromLeg":0,"state":"open"},)"
              R"({"clientId":"oeabcdefgh-1-tp0","role":{"role":"takeProfit"},"side":"sell",)"
              R"("kind":"limit","price":105.0,"qty":3.333333333333333,"activeFromLeg":1,)"
              R"("state":"open"}])");
}

TEST_F(Ladder, SafetyOrdersFillInOrderThenTheTakeProfitAtTheNewAverage) {
    auto c = open();
    // Drops the pending base fill, so the next step returns this bar's fills alone.
    c.core.events.clear();
    // Falling bar: open, high, low, close; both rungs on the way down.
    auto fills = cycle::step_bar(c, bar(1, 100, 100.5, 79, 85), false);
    EXPECT_EQ(ids(fills), (Ids{"oeabcdefgh-1-so1", "oeabcdefgh-1-so2"}));
    EXPECT_EQ(fills[0].price, 90);
    EXPECT_EQ(fills[1].price, 80);
    // Leg 1 runs from open to high and leg 2 from high to low, where both rungs are.
    EXPECT_EQ(fills[0].leg, 2u);
    const double q = kU / 100 + kU / 90 + kU / 80;
    const auto& st = *c.dca();
    EXPECT_EQ(st.nso, 2);
    EXPECT_DOUBLE_EQ(st.q, q);
    EXPECT_DOUBLE_EQ(st.n, 1000);
    // About 11.204 units for 1000 give an average of 89.26 and a take profit of 93.72, which the
    // next bar passes with its high of 94.
    EXPECT_DOUBLE_EQ(st.tp, 1000 / q * 1.05);
    EXPECT_EQ(st.tp_leg, 2u);
    EXPECT_EQ(c.core.fills, 3u);
    EXPECT_TRUE(c.core.open);
    // Only the take profit rests now, under the id of the new ladder state.
    auto orders = c.open_orders();
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0].client_id, "oeabcdefgh-1-tp2");
    EXPECT_EQ(orders[0].active_from_leg, 3u);

    fills = cycle::step_bar(c, bar(2, 85, 94, 85, 93), false);
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].client_id, "oeabcdefgh-1-tp2");
    EXPECT_DOUBLE_EQ(fills[0].price, st.tp);
    EXPECT_DOUBLE_EQ(fills[0].qty, -q);
    // The take profit is 5 % above the average, so the gain is 5 % of the 1000 spent.
    EXPECT_NEAR(fills[0].realized_quote, 50, 1e-9);
    EXPECT_FALSE(c.core.open);
    EXPECT_EQ(c.core.exit, ExitReason::Tp);
    EXPECT_NEAR(c.core.cash, 50, 1e-9);
    EXPECT_TRUE(c.open_orders().empty());
}

TEST_F(Ladder, FeesAndSlippageByOrderKind) {
    const costs::CostModel c{0.001, 0.002, 0.01, 0, false};
    auto cy = open(Side::Long, c);
    const double entry = 100 * 1.01;  // the base buys at market, worse by the slippage
    // The order's notional is fixed, so a worse entry buys fewer units: 333.33 / 101, about
    // 3.3003.
    const double q0 = kU / entry;
    EXPECT_DOUBLE_EQ(cy.dca()->a, entry);
    EXPECT_DOUBLE_EQ(cy.core.fees, kU * 0.002);
    cycle::step_bar(cy, bar(1, 100, 100, 89, 89), false);
    // The rung is a resting limit: its own price, the maker fee.
    EXPECT_DOUBLE_EQ(cy.core.fees, kU * 0.002 + kU * 0.001);
    // Nothing has been realized yet, so cash holds just the fees paid, as a negative amount.
    EXPECT_DOUBLE_EQ(cy.core.cash, -cy.core.fees);
    auto fills = cycle::step_bar(cy, bar(2, 89, 89, 89, 89), false);
    EXPECT_TRUE(fills.empty());
    // A forced close at market sells below the price and pays the taker fee.
    dca::close_market(cy.core, *cy.dca(), ExitReason::Manual, 95);
    const double q = q0 + kU / 90, f = 95 * 0.99;
    // About 7.004 units sold at 94.05 bring 658.73 against 666.67 spent, a loss near 7.94 before
    // fees.
    const double realized = q * f - 2 * kU;
    EXPECT_DOUBLE_EQ(cy.core.events.back().price, f);
    EXPECT_EQ(cy.core.events.back().client_id, "oeabcdefgh-1-close");
    EXPECT_DOUBLE_EQ(cy.core.events.back().realized_quote, realized);
    // The 0.003 is the taker rate on the base plus the maker rate on the rung, both on the same
    // notional.
    EXPECT_DOUBLE_EQ(cy.core.cash, realized - kU * 0.003 - q * f * 0.002);
    EXPECT_EQ(cy.core.exit, ExitReason::Manual);
}

TEST_F(Ladder, StopLossAfterASafetyFillInTheSameBar) {
    p.sl_pct = 15;
    auto c = open();
    // The stop rule keeps only the rung at 90: after it the 15 % stop lies
    // above the rung at 80. So 500 at 100 and 500 at 90.
    const auto& st = *c.dca();
    EXPECT_EQ(st.max_so, 1);
    EXPECT_DOUBLE_EQ(st.n, 500);
    EXPECT_DOUBLE_EQ(*st.sl, 85);
    // Down to 80: the rung at 90 fills first, moving the stop to 15 % below
    // the new average, which the fall then reaches.
    auto fills = cycle::step_bar(c, bar(1, 100, 100, 80, 82), false);
    // The average becomes 94.74 and the stop 80.53, just above the bar's low of 80.
    const double q = 500.0 / 100 + 500.0 / 90, a = 1000 / q, sl = a * 0.85;
    EXPECT_EQ(ids(fills), (Ids{"oeabcdefgh-1-base", "oeabcdefgh-1-so1", "oeabcdefgh-1-sl1"}));
    EXPECT_DOUBLE_EQ(fills[2].price, sl);
    EXPECT_EQ(c.core.exit, ExitReason::Sl);
    EXPECT_NEAR(c.core.cash, -150, 1e-9);
}

TEST_F(Ladder, SafetyBeforeStopLossAtTheSameLevel) {
    auto c = open();
    auto& st = *c.dca();
    // Set on the open state and not in the parameters, since opening with such a stop would leave
    // out the rungs it makes unreachable.
    st.sl_pct = 10;
    st.sl = 90;  // exactly on the first rung
    dca::seg(c.core, st, false, 100, 89);
    EXPECT_TRUE(c.core.open);
    EXPECT_EQ(st.nso, 1);
    // The rung fills first and lowers the average to 94.74, which moves the stop to 85.26. The
    // move ends at 89, above it, so the cycle stays open.
    EXPECT_DOUBLE_EQ(*st.sl, 2 * kU / (kU / 100 + kU / 90) * 0.9);
}

TEST_F(Ladder, LiquidationBeatsAStopAtTheSameLevel) {
    auto c = open();
    auto& st = *c.dca();
    st.liq = 95;
    st.sl = 95;
    // Ends at 94, past the shared level of 95 but short of the rung at 90, so nothing else
    // competes.
    dca::seg(c.core, st, false, 100, 94);
    EXPECT_EQ(c.core.exit, ExitReason::Liq);
    const auto& f = c.core.events.back();
    EXPECT_EQ(f.client_id, "oeabcdefgh-1-liq");
    EXPECT_EQ(f.kind, model::FillKind::Liquidation);
    EXPECT_EQ(f.price, 95);
    // Liquidation loses exactly the margin, whatever the price difference would give.
    EXPECT_DOUBLE_EQ(f.realized_quote, -st.m);
    EXPECT_DOUBLE_EQ(c.core.cash, -st.m);
}

TEST_F(Ladder, LiquidationOnAFuturesLong) {
    auto fut = costs::CostModel::for_market(model::MarketKind::Futures);
    fut.slippage = 0;
    auto c = ok(CycleState::open_dca(terms(fut, 1000, 5, Side::Long), dca_params(0, 10, 5),
                                     bar(0, 100, 100, 100, 100)));
    ASSERT_TRUE(c.dca()->liq);
    // 1000 at leverage 5 buys 50 units for 5000. The loss eats the margin, less the 0.5 %
    // maintenance share, at 4000 / 49.75, about 80.40, and the bar falls to 75.
    EXPECT_DOUBLE_EQ(*c.dca()->liq, (5000 - 1000) / (0.995 * 50));
    cycle::step_bar(c, bar(1, 100, 100, 75, 76), false);
    EXPECT_EQ(c.core.exit, ExitReason::Liq);
    // The entry fee of 2.5 is paid on top of the lost margin of 1000.
    EXPECT_DOUBLE_EQ(c.core.cash, -5000 * 0.0005 - 1000);
}

TEST_F(Ladder, StopsBeyondTheSegmentStartAndOnTheGap) {
    p.sl_pct = 5;
    auto c = open();
    dca::seg(c.core, *c.dca(), false, 93, 90);  // already below the stop at 95
    EXPECT_EQ(c.core.exit, ExitReason::Sl);
    // The move starts at 93, so the stop at 95 fills at that start and not at its own level.
    EXPECT_EQ(c.core.events.back().price, 93);

    auto g = open();
    cycle::step_bar(g, bar(1, 100, 100, 99, 99), false);
    auto fills = cycle::step_bar(g, bar(2, 75, 76, 74, 75), false);
    ASSERT_EQ(fills.size(), 1u);
    // The stop at 95 lies inside the gap, but a stop sells at the first price after it.
    EXPECT_EQ(fills[0].price, 75);  // the gap from 99 to the open of 75
    EXPECT_EQ(fills[0].leg, 4u);    // three legs of the first bar, then the gap
    EXPECT_EQ(g.core.exit, ExitReason::Sl);
}

TEST_F(Ladder, GapThroughSeveralRungsFillsThemAtTheirPrices) {
    auto c = open();
    cycle::step_bar(c, bar(1, 100, 100, 95, 95), false);
    auto fills = cycle::step_bar(c, bar(2, 75, 76, 74, 75.5), false);
    EXPECT_EQ(ids(fills), (Ids{"oeabcdefgh-1-so1", "oeabcdefgh-1-so2"}));
    // Rungs are limit orders, so in a gap they fill at their own prices and not at the open of 75,
    // unlike a stop.
    EXPECT_EQ(fills[0].price, 90);
    EXPECT_EQ(fills[1].price, 80);
    EXPECT_EQ(fills[0].leg, 4u);  // three legs of the first bar, then the gap
    EXPECT_TRUE(c.core.open);
}

TEST_F(Ladder, TakeProfitExactlyAtItsPriceAndAHairShort) {
    auto c = open();
    // The nearest double below 105 must not fill, while 105 itself must: the level is inclusive,
    // with no tolerance.
    dca::seg(c.core, *c.dca(), false, 100, std::nextafter(105.0, 0.0));
    EXPECT_TRUE(c.core.open);
    dca::seg(c.core, *c.dca(), false, 100, 105);
    EXPECT_EQ(c.core.exit, ExitReason::Tp);
    EXPECT_EQ(c.core.events.back().client_id, "oeabcdefgh-1-tp0");
}

TEST_F(Ladder, TrailingArmsAtTheTakeProfitAndExitsOnTheWayBack) {
    p = dca_params(0, 10, 5);
    p.trailing_pct = 1;
    const costs::CostModel costs{0, 0.001, 0.001, 0, false};
    auto c = open(Side::Long, costs);
    // Slippage raises the average to 100.1, so trailing arms at 105.105 and not at 105.
    const double a = 100 * 1.001, tp = a * 1.05;
    // The high of 106 arms the trail at 104.94, and the close of 105.5 stays above it.
    cycle::step_bar(c, bar(1, 100, 106, 100, 105.5), false);
    const auto& st = *c.dca();
    ASSERT_TRUE(c.core.open);
    EXPECT_TRUE(st.trail_on);
    EXPECT_EQ(*st.peak, 106);
    EXPECT_DOUBLE_EQ(*st.trail_px, 106 * 0.99);
    EXPECT_GE(106, tp);
    EXPECT_TRUE(c.open_orders().empty());  // no take profit rests once trailing
    // Up to a new peak, then down through the trailing stop.
    auto fills = cycle::step_bar(c, bar(2, 105.5, 108, 104, 104.5), false);
    ASSERT_EQ(fills.size(), 1u);
    // The peak of 108 lifts the stop to 106.92. The exit is a market order, so slippage takes it
    // down to about 106.81 and the taker fee applies.
    const double stop = 108 * 0.99, f = stop * 0.999;
    EXPECT_EQ(fills[0].client_id, "oeabcdefgh-1-trail");
    EXPECT_DOUBLE_EQ(fills[0].price, f);
    EXPECT_DOUBLE_EQ(fills[0].fee_quote, st.q * f * 0.001);
    EXPECT_DOUBLE_EQ(fills[0].realized_quote, st.q * f - st.n);
    EXPECT_EQ(c.core.exit, ExitReason::Trail);
}

TEST_F(Ladder, ShortMirrorsTheLadder) {
    // Rungs lie above the entry and the take profit below. Quantities are negative when selling,
    // so the base and the rungs are negative and the closing order buys.
    auto c = open(Side::Short);
    const auto& st = *c.dca();
    EXPECT_EQ(st.s, -1);
    EXPECT_DOUBLE_EQ(st.so_px[0], 110);
    EXPECT_DOUBLE_EQ(st.so_px[1], 120);
    EXPECT_DOUBLE_EQ(st.tp, 95);
    EXPECT_EQ(c.core.events[0].qty, -kU / 100);
    auto fills = cycle::step_bar(c, bar(1, 100, 111, 100, 110.5), false);
    EXPECT_EQ(ids(fills), (Ids{"oeabcdefgh-1-base", "oeabcdefgh-1-so1"}));
    EXPECT_LT(fills[1].qty, 0);
    auto orders = c.open_orders();
    EXPECT_EQ(orders[0].side, model::OrderSide::Sell);
    EXPECT_EQ(orders.back().side, model::OrderSide::Buy);
}

TEST_F(Ladder, OpenRefusals) {
    auto refusal = [&](Side side, const model::DcaParams& params,
                       std::optional<double> lot = std::nullopt) {
        auto t = terms(no_costs(), 1000, 1, side);
        t.lot_step = lot;
        auto r = CycleState::open_dca(t, params, bar(0, 100, 100, 100, 100));
        return r ? std::string("<ok>") : r.error();
    };
    // A DCA cycle needs a direction, so a neutral side is refused.
    EXPECT_EQ(refusal(Side::Neutral, p), "neutralDca");
    // Two steps of 50 % put the long rungs at 50 and 0, and a rung must be above zero. The short
    // ones lie at 150 and 200, so the same terms open.
    auto below = dca_params(2, 50, 5);
    EXPECT_EQ(refusal(Side::Long, below), "ladderBelowZero");
    EXPECT_EQ(refusal(Side::Short, below), "<ok>");
    // The base order is 3.33 units, which is less than one step of 10.
    EXPECT_EQ(refusal(Side::Long, p, 10), "orderBelowLotStep");

    auto amounts = dca_params(1, 10, 5);
    amounts.base_order = 500;
    // The orders may exceed the budget by one part in a billion, so rounding in the sum doesn't
    // refuse a ladder that uses it all.
    const double limit = 1000 * 1.000000001;
    amounts.safety_order = limit - 500;
    // Confirms that the sum lands exactly on the limit, so the next check really tests the
    // boundary.
    ASSERT_EQ(500 + *amounts.safety_order, limit);
    EXPECT_EQ(refusal(Side::Long, amounts), "<ok>");
    // One step of the smaller number can vanish when the sum is rounded, so it is raised until the
    // sum itself passes the limit.
    while (!(500 + *amounts.safety_order > limit))
        amounts.safety_order = std::nextafter(*amounts.safety_order, 1e9);
    EXPECT_EQ(refusal(Side::Long, amounts), "ladderExceedsBudget");
}

TEST_F(Ladder, QuantityStepRoundsEveryOrderDown) {
    auto t = terms(no_costs(), 1000, 1, Side::Long);
    t.lot_step = 0.1;
    auto c = ok(CycleState::open_dca(t, p, bar(0, 100, 100, 100, 100)));
    const auto& st = *c.dca();
    // 3.333 units round down to 33 steps, and 33 * 0.1 in doubles is this value and not 3.3.
    EXPECT_DOUBLE_EQ(st.q, 3.3000000000000003);
    EXPECT_DOUBLE_EQ(st.n, 100 * st.q);
    // 3.7037 units become 3.7 and 4.1667 become 4.1, and the notionals shrink with them to 333 and
    // 328.
    EXPECT_NEAR(st.so_not[0], 90 * 3.7, 1e-9);
    EXPECT_NEAR(st.so_not[1], 80 * 4.1, 1e-9);
    EXPECT_DOUBLE_EQ(st.committed, 1000);  // taken before rounding
    // A rung below one step keeps a notional of 0 and still counts.
    t.lot_step = 4;
    auto amounts = dca_params(1, 10, 5);
    amounts.base_order = 500;
    amounts.safety_order = 100;
    auto z = ok(CycleState::open_dca(t, amounts, bar(0, 100, 100, 100, 100)));
    // 100 / 90 is 1.11 units, below the step of 4, so the rung rounds to nothing. The base of 5
    // units rounds to 4, which is all the position ever holds.
    EXPECT_EQ(z.dca()->so_not[0], 0);
    cycle::step_bar(z, bar(1, 100, 100, 89, 89), false);
    EXPECT_EQ(z.dca()->nso, 1);
    EXPECT_DOUBLE_EQ(z.dca()->q, 4);
}

TEST(StrategyLimits, OrderFloor) {
    EXPECT_EQ(limits::order_floor(std::nullopt, 60000), 5);
    model::LotRules btc{0.001, 0.001, 5};
    // 5 / 60000 is far below one step of 0.001, and one step costs 60.
    EXPECT_EQ(limits::order_floor(btc, 60000), 60);
    // Without a usable price no step can be valued, and the floor falls back to 5.
    EXPECT_EQ(limits::order_floor(btc, NAN), 5);
    EXPECT_EQ(limits::order_floor(btc, 0), 5);
    EXPECT_EQ(limits::order_floor(model::LotRules{0.001, 0, 5}, 60000), 5);
    // A minimum of 100 needs 333.3 steps worth 0.3 each; rounded up, 334 steps cost 100.2.
    EXPECT_EQ(limits::order_floor(model::LotRules{0, 0.1, 100}, 3), 100.2);
    // One step costs 2 here, so the general floor of 5 wins; below, one step at 7.5 is above it
    // and the NaN entries are ignored.
    EXPECT_EQ(limits::order_floor(model::LotRules{1, 1, 0}, 2), 5);
    EXPECT_EQ(limits::order_floor(model::LotRules{NAN, 1, NAN}, 7.5), 7.5);
}
