#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "bot/strategy/cycle.h"
#include "bot/strategy/cycle_step.h"
#include "bot/strategy/grid.h"
#include "bot/strategy/sim_fixtures.h"
#include "bot/strategy/strategy_test_util.h"

using namespace vorlo;
using namespace vorlo::bot::strategy;
using namespace vorlo::bot::strategy::testing;
using cycle::CycleState;
using grid::GridState;
using model::ExitReason;
using model::GridRange;
using model::Side;

namespace {

std::vector<std::string> ids(const std::vector<model::Fill>& fills) {
    std::vector<std::string> out;
    for (const auto& f : fills) out.push_back(f.client_id.str());
    return out;
}
using Ids = std::vector<std::string>;

// Levels 90, 95, 100, 105 and 110 around 100; budget 410 gives one unit per level.
struct Grid : ::testing::Test {
    model::GridParams g = grid_params(GridRange::absolute(90, 110), 4);
    Result<CycleState> try_open(Side side, double price = 100, costs::CostModel c = no_costs(),
                                double budget = 410) {
        return CycleState::open_grid(terms(c, budget, 1, side), g,
                                     bar(0, price, price, price, price));
    }
    CycleState open(Side side, double price = 100, costs::CostModel c = no_costs()) {
        auto cy = ok(try_open(side, price, c));
        cy.core.events.clear();
        return cy;
    }
};

}  // namespace

TEST_F(Grid, OpenLaysBuysBelowAndSellsAbove) {
    g.range = GridRange::relative(10, 10);
    const costs::CostModel c{0, 0.001, 0.01, 0, false};
    auto cy = ok(try_open(Side::Long, 100, c, 1000));
    const auto& st = *cy.grid();
    const double want[] = {90, 95, 100, 105, 110};
    for (int k = 0; k < 5; ++k) EXPECT_NEAR(st.levels[k], want[k], 1e-12);
    EXPECT_EQ(st.side, (std::vector<int8_t>{1, 1, 0, -1, -1}));
    const double q = 1000 / (st.levels[1] + st.levels[2] + st.levels[3] + st.levels[4]);
    EXPECT_DOUBLE_EQ(st.qty[0], q);
    EXPECT_EQ(st.order_no, (std::vector<uint32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(st.next_order_no, 5u);
    // The long holds what the sells above will sell, bought at market.
    ASSERT_EQ(cy.core.events.size(), 1u);
    const auto& base = cy.core.events[0];
    EXPECT_EQ(base.client_id, "oeabcdefgh-1-base");
    EXPECT_DOUBLE_EQ(base.qty, 2 * q);
    EXPECT_DOUBLE_EQ(base.price, 101);
    EXPECT_DOUBLE_EQ(base.fee_quote, 2 * q * 101 * 0.001);
    EXPECT_EQ(cy.core.fills, 0u);
    EXPECT_DOUBLE_EQ(st.pos, 2 * q);
    EXPECT_DOUBLE_EQ(st.a, 101);
    auto orders = cy.open_orders();
    ASSERT_EQ(orders.size(), 4u);
    EXPECT_EQ(orders[0].client_id, "oeabcdefgh-1-b0");
    EXPECT_EQ(orders[0].role, model::OrderRole::grid_buy(0));
    EXPECT_EQ(orders[3].client_id, "oeabcdefgh-1-s4");
    EXPECT_EQ(orders[3].side, model::OrderSide::Sell);
    EXPECT_EQ(orders[3].active_from_leg, 1u);
    // Short sells what the buys below will buy back; neutral starts flat.
    auto sh = ok(try_open(Side::Short, 100, c, 1000));
    EXPECT_DOUBLE_EQ(sh.grid()->pos, -2 * q);
    EXPECT_DOUBLE_EQ(sh.core.events[0].price, 99);
    EXPECT_TRUE(ok(try_open(Side::Neutral, 100, c, 1000)).core.events.empty());
}

TEST_F(Grid, NearestLevelTakesTheLowerOneHalfway) {
    auto cy = open(Side::Neutral, 97.5);
    EXPECT_EQ(cy.grid()->side, (std::vector<int8_t>{1, 0, -1, -1, -1}));
}

TEST_F(Grid, OpenRefusals) {
    auto code = [&](Side side, double price = 100) {
        auto r = try_open(side, price);
        return r ? std::string("<ok>") : r.error();
    };
    g.n_grids = 0;
    EXPECT_EQ(code(Side::Long), "gridBadRange");
    g.n_grids = 4;
    g.range = GridRange::absolute(0, 10);
    EXPECT_EQ(code(Side::Long), "gridBadRange");
    g.range = GridRange::absolute(10, 10);
    EXPECT_EQ(code(Side::Long), "gridBadRange");
    g.range = GridRange::relative(100, 10);
    EXPECT_EQ(code(Side::Long), "gridBadRange");
    // A band wholly below the price: only buys, and a long buys nothing.
    g.range = GridRange::absolute(50, 60);
    auto below = ok(try_open(Side::Long));
    EXPECT_EQ(below.grid()->side, (std::vector<int8_t>{1, 1, 1, 1, 0}));
    EXPECT_TRUE(below.core.events.empty());
    g.stop_out_pct = 10;
    EXPECT_EQ(code(Side::Long, 65.9), "<ok>");
    EXPECT_EQ(code(Side::Long, 66), "gridStartOutsideBand");
    g.trailing_up = true;  // no upper band stop when trailing up
    EXPECT_EQ(code(Side::Long, 100), "<ok>");
    EXPECT_FALSE(ok(try_open(Side::Long)).grid()->hi_stop);
    g.trailing_up = false;
    g.range = GridRange::absolute(150, 160);
    EXPECT_EQ(code(Side::Long, 135), "gridStartOutsideBand");
    EXPECT_EQ(code(Side::Long, 135.1), "<ok>");
}

TEST_F(Grid, StopThatDropsEveryLevelRefusesInsteadOfAnInfiniteQuantity) {
    const std::vector<double> lv{90, 95, 100, 105, 110};
    // Level 0 never counts; with the others all dropped the share of each
    // level would be budget / 0.
    auto none = grid::level_quantity(lv, 0, 4, 410, 1, std::nullopt);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "gridStopDropsAllLevels");
    EXPECT_FALSE(grid::level_quantity(lv, 5, 0, 410, 1, std::nullopt));
    EXPECT_FALSE(grid::level_quantity(lv, 3, 2, 410, 1, std::nullopt));
    EXPECT_EQ(*grid::level_quantity(lv, 0, 0, 410, 1, std::nullopt), 1);
    EXPECT_EQ(*grid::level_quantity(lv, 4, 0, 220, 1, std::nullopt), 2);
    EXPECT_DOUBLE_EQ(*grid::level_quantity(lv, 0, 0, 1000, 2, 0.5), 4.5);
    EXPECT_DOUBLE_EQ(*grid::level_quantity(lv, 0, 0, 1000, 2, 0.0), 2000.0 / 410);
    // Through the opening, a stop that keeps some level opens normally.
    g.range = GridRange::absolute(110, 130);
    g.stop_margin_pct = 1;
    auto cy = ok(try_open(Side::Short));
    EXPECT_EQ(cy.grid()->drop_hi, 3u);
    EXPECT_EQ(cy.grid()->side, (std::vector<int8_t>{0, -1, 0, 0, 0}));
    EXPECT_DOUBLE_EQ(cy.grid()->qty[1], 410.0 / 115);
}

TEST_F(Grid, LevelCrossingsBothWaysReArmTheNeighbours) {
    auto cy = open(Side::Neutral);
    auto& st = *cy.grid();
    auto& core = cy.core;
    core.legs = 1;
    grid::seg(core, st, false, 100, 111);
    EXPECT_EQ(ids(core.events), (Ids{"oeabcdefgh-1-s3", "oeabcdefgh-1-s4"}));
    EXPECT_DOUBLE_EQ(st.pos, -2);
    EXPECT_DOUBLE_EQ(st.a, 107.5);
    EXPECT_EQ(st.side, (std::vector<int8_t>{1, 1, 1, 1, 0}));
    EXPECT_EQ(st.order_no[2], 5u);
    EXPECT_EQ(st.order_no[3], 6u);
    EXPECT_EQ(st.placed_leg[3], 1u);
    core.events.clear();
    core.legs = 2;
    grid::seg(core, st, false, 111, 94);
    EXPECT_EQ(ids(core.events), (Ids{"oeabcdefgh-1-b6", "oeabcdefgh-1-b5", "oeabcdefgh-1-b1"}));
    EXPECT_DOUBLE_EQ(core.events[0].realized_quote, 2.5);
    EXPECT_DOUBLE_EQ(core.events[1].realized_quote, 7.5);
    EXPECT_DOUBLE_EQ(core.events[2].realized_quote, 0);
    EXPECT_DOUBLE_EQ(st.pos, 1);
    EXPECT_DOUBLE_EQ(st.a, 95);
    EXPECT_EQ(st.closes, 2u);
    EXPECT_EQ(core.fills, 5u);
    EXPECT_DOUBLE_EQ(core.cash, 10);
    EXPECT_EQ(st.side, (std::vector<int8_t>{1, 0, -1, -1, -1}));
    EXPECT_EQ(st.order_no[2], 9u);
    EXPECT_EQ(st.placed_leg[2], 2u);
    EXPECT_EQ(st.next_order_no, 10u);
}

TEST_F(Grid, TakeProfitAtTheBarClose) {
    g.take_profit_pct = 2;  // 8.2 on a budget of 410
    auto cy = open(Side::Neutral);
    auto fills = cycle::step_bar(cy, bar(1, 100, 111, 94, 96), false);
    // The same crossings as above, then at the close 1 unit bought at 95
    // is worth 1 more: 11 >= 8.2.
    EXPECT_EQ(fills.size(), 6u);
    EXPECT_EQ(fills.back().client_id, "oeabcdefgh-1-close");
    EXPECT_EQ(fills.back().ts, bar(1, 0, 0, 0, 0).close_ms);
    EXPECT_EQ(cy.core.exit, ExitReason::GridTp);
    EXPECT_DOUBLE_EQ(cy.core.cash, 11);
    EXPECT_EQ(cy.grid()->pos, 0);
}

TEST_F(Grid, BandStopBeatsASellAtTheSamePriceAndLiquidationBeatsTheStop) {
    auto cy = open(Side::Long);
    auto& st = *cy.grid();
    st.hi_stop = 105;
    grid::seg(cy.core, st, false, 100, 106);
    EXPECT_EQ(cy.core.exit, ExitReason::Stop);
    ASSERT_EQ(cy.core.events.size(), 1u);
    EXPECT_EQ(cy.core.events[0].client_id, "oeabcdefgh-1-close");
    EXPECT_DOUBLE_EQ(cy.core.events[0].qty, -2);
    EXPECT_EQ(cy.core.events[0].price, 105);

    auto lq = open(Side::Long);
    auto& ls = *lq.grid();
    ls.side = grid::Sides({0, 0, 0, -1, -1});  // no buys on the way
    ls.lo_stop = 93;
    ls.liq = 93;
    grid::seg(lq.core, ls, false, 100, 92);
    EXPECT_EQ(lq.core.exit, ExitReason::Liq);
    const auto& f = lq.core.events.back();
    EXPECT_EQ(f.kind, model::FillKind::Liquidation);
    EXPECT_EQ(f.price, 93);
    EXPECT_DOUBLE_EQ(f.qty, -2);
    EXPECT_DOUBLE_EQ(f.realized_quote, -410);
    EXPECT_DOUBLE_EQ(lq.core.cash, -410);
    EXPECT_EQ(ls.pos, 0);
}

TEST_F(Grid, StopOnTheGapFillsAtTheOpenWithSlippage) {
    g.stop_out_pct = 5;  // lower band stop at 85.5
    const costs::CostModel c{0, 0, 0.01, 0, false};
    auto cy = ok(try_open(Side::Long, 100, c));
    cycle::step_bar(cy, bar(1, 100, 100, 99, 99), false);
    auto fills = cycle::step_bar(cy, bar(2, 80, 81, 79, 80), false);
    // The gap fills the buys at their own prices, then stops at the open.
    EXPECT_EQ(ids(fills), (Ids{"oeabcdefgh-1-b1", "oeabcdefgh-1-b0", "oeabcdefgh-1-close"}));
    EXPECT_EQ(fills[0].price, 95);
    EXPECT_EQ(fills[1].price, 90);
    EXPECT_DOUBLE_EQ(fills[2].price, 80 * 0.99);
    EXPECT_EQ(cy.core.exit, ExitReason::Stop);
}

TEST_F(Grid, TrailUpShiftsTheGridAndStopsAtItsLimit) {
    g.trailing_up = true;
    g.stop_out_pct = 10;
    g.trail_up_limit = 120;
    auto cy = open(Side::Long);
    auto& st = *cy.grid();
    cy.core.legs = 7;
    grid::seg(cy.core, st, false, 100, 121);
    // Sells at 105 and 110 fill; then the top moves to 115 and 120 (the
    // limit itself), each time freeing the lowest buy and re-placing its
    // value one level below the new top. 125 would pass the limit.
    EXPECT_EQ(st.shifts, 2u);
    const double want[] = {100, 105, 110, 115, 120};
    for (int k = 0; k < 5; ++k) EXPECT_NEAR(st.levels[k], want[k], 1e-9);
    EXPECT_DOUBLE_EQ(st.lower, st.levels[0]);
    EXPECT_DOUBLE_EQ(st.upper, st.levels[4]);
    EXPECT_DOUBLE_EQ(*st.lo_stop, st.levels[0] * 0.9);
    EXPECT_TRUE(cy.core.open);
    // Nothing else happens as the price keeps rising.
    const auto events = cy.core.events.size();
    grid::seg(cy.core, st, false, 121, 200);
    EXPECT_EQ(cy.core.events.size(), events);
    EXPECT_EQ(st.shifts, 2u);
}

TEST_F(Grid, TrailUpThatDoesNotRiseIsNotMade) {
    g.trailing_up = true;
    g.spacing = model::Spacing::Geom;
    auto cy = open(Side::Long);
    auto& st = *cy.grid();
    st.r = 1;  // a ratio that rounded to 1
    grid::seg(cy.core, st, false, 100, 1000);
    EXPECT_EQ(st.shifts, 0u);
    // An arithmetic step lost against a large price.
    auto big = open(Side::Neutral);
    auto& bs = *big.grid();
    bs.trailing_up = true;
    bs.geom = false;
    bs.d = 1;
    for (auto& l : bs.levels) l = 1e17;
    bs.side = grid::Sides(std::vector<int8_t>(bs.levels.size(), 0));
    grid::seg(big.core, bs, false, 1e17, 2e17);
    EXPECT_EQ(bs.shifts, 0u);
}

TEST_F(Grid, TradeBookkeeping) {
    auto cy = open(Side::Neutral);
    auto& st = *cy.grid();
    auto& core = cy.core;
    st.trade(core, model::Liquidity::Taker, "x", 1, 100);
    EXPECT_EQ(st.pos, 1);
    EXPECT_EQ(st.a, 100);
    // Long 1 to short 0.5: the whole unit's result, the entry at the price.
    st.trade(core, model::Liquidity::Taker, "x", -1.5, 110);
    EXPECT_DOUBLE_EQ(st.pos, -0.5);
    EXPECT_EQ(st.a, 110);
    EXPECT_DOUBLE_EQ(core.events.back().realized_quote, 10);
    EXPECT_EQ(st.closes, 1u);
    ASSERT_TRUE(st.liq);
    EXPECT_DOUBLE_EQ(*st.liq, (110 * -0.5 - (410 + 10)) / (1 * -0.5));
    // Almost nothing left counts as flat.
    st.trade(core, model::Liquidity::Taker, "x", 0.5 - 1e-14, 100);
    EXPECT_EQ(st.pos, 0);
    EXPECT_EQ(st.a, 0);
    EXPECT_FALSE(st.liq);
    // A zero quantity on a flat grid keeps the average rather than 0 / 0.
    st.a = 42;
    st.trade(core, model::Liquidity::Maker, "x", 0, 100);
    EXPECT_EQ(st.a, 42);
    EXPECT_EQ(st.pos, 0);
    EXPECT_EQ(core.fills, 4u);
}

TEST_F(Grid, ProtectiveAndDrawdownStopsOfAShort) {
    auto cy = open(Side::Short);
    auto& st = *cy.grid();
    st.stop_short = 0.04;    // 104 above the entry of 100
    cy.core.dd_floor = -50;  // (-50 - 0) / -2 + 100 = 125
    grid::seg(cy.core, st, false, 100, 104.5);
    EXPECT_EQ(cy.core.exit, ExitReason::Stop);
    EXPECT_EQ(cy.core.events.back().price, 104);
    auto dd = open(Side::Short);
    dd.core.dd_floor = -3;  // (-3) / -2 + 100 = 101.5, before the sell at 105
    grid::seg(dd.core, *dd.grid(), false, 100, 106);
    EXPECT_EQ(dd.core.exit, ExitReason::DdStop);
    EXPECT_EQ(dd.core.events.back().price, 101.5);
}

// The lowest sell and the highest buy the walk reads instead of scanning stay
// those of the sides through every change, a shift and a stored state read
// back.
TEST(GridSides, NearestOrdersFollowEveryChange) {
    auto scan = [](const std::vector<int8_t>& v) {
        size_t sell = grid::Sides::npos, buy = grid::Sides::npos;
        for (size_t k = 0; k < v.size(); ++k) {
            if (v[k] == -1 && sell == grid::Sides::npos) sell = k;
            if (v[k] == 1) buy = k;
        }
        return std::pair{sell, buy};
    };
    std::mt19937_64 rng(3);
    for (size_t n : {1, 2, 3, 9, 40}) {
        std::uniform_int_distribution<int> value(-1, 2), at(0, int(n) - 1), op(0, 9);
        std::vector<int8_t> v(n);
        for (auto& x : v) x = int8_t(value(rng));
        grid::Sides s(v);
        for (int step = 0; step < 2000; ++step) {
            if (op(rng) == 0) {
                const auto top = int8_t(value(rng));
                std::rotate(v.begin(), v.begin() + 1, v.end());
                v.back() = top;
                s.shift_down(top);
            } else {
                const size_t k = size_t(at(rng));
                v[k] = int8_t(value(rng));
                s.set(k, v[k]);
            }
            ASSERT_EQ(s, v);
            ASSERT_EQ(std::pair(s.lowest_sell(), s.highest_buy()), scan(v))
                << n << " levels, step " << step;
        }
    }
}

TEST(GridSides, AWalkedAndStoredGridKeepsItsNearestOrders) {
    auto g = grid_params(GridRange::relative(3, 3), 30);
    g.trailing_up = true;
    auto t =
        terms(costs::CostModel::for_market(model::MarketKind::Futures), 1000, 2, Side::Neutral);
    auto c = ok(CycleState::open_grid(t, g, bar(0, 100, 100, 100, 100)));
    double price = 100;
    for (int m = 1; m < 3000 && c.core.open; ++m) {
        const double next = price * (1 + 0.003 * std::sin(m * 0.37) + 0.0012);
        cycle::step_bar(
            c, bar(m, price, std::max(price, next) * 1.001, std::min(price, next) * 0.999, next),
            false);
        price = next;
        const auto& s = c.grid()->side;
        const grid::Sides fresh(s.list());
        ASSERT_EQ(s.lowest_sell(), fresh.lowest_sell()) << "minute " << m;
        ASSERT_EQ(s.highest_buy(), fresh.highest_buy()) << "minute " << m;
    }
    EXPECT_GT(c.grid()->shifts, 0u);  // the grid trailed up on the way
    const auto back = ok(cycle::read_state_text(cycle::state_text(c)));
    EXPECT_EQ(back.grid()->side.lowest_sell(), c.grid()->side.lowest_sell());
    EXPECT_EQ(back.grid()->side.highest_buy(), c.grid()->side.highest_buy());
}
