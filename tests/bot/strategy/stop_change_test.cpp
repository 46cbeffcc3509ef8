/*
 * Opens DCA and grid cycles on a flat bar at 100, then changes their stop through
 * apply_to_open_cycle and inspects both the answer and the cycle. The call takes a margin
 * percentage and the current price, and turns the margin into a stop price measured from the
 * average entry. A price already at or beyond that stop is refused and the cycle stays as it was.
 * Otherwise the stop is written into the cycle, even when no position is held.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "bot/strategy/cycle.h"
#include "bot/strategy/sim_fixtures.h"
#include "bot/strategy/stop_change.h"
#include "bot/strategy/stop_rule.h"
#include "bot/strategy/strategy_test_util.h"

using namespace vorlo;
using namespace vorlo::bot::strategy;
using namespace vorlo::bot::strategy::testing;
using cycle::CycleState;
using model::Side;
using stop_rule::StopRefusal;

namespace {

// Without costs the entry is exactly 100, and at leverage 1 the margin percentage equals the price
// distance, so a 10 % stop lies at 90 or 110.
CycleState open_dca(Side side) {
    return ok(CycleState::open_dca(terms(no_costs(), 1000, 1, side), dca_params(0, 10, 5),
                                   bar(0, 100, 100, 100, 100)));
}

CycleState open_grid(Side side) {
    return ok(CycleState::open_grid(terms(no_costs(), 410, 1, side),
                                    grid_params(model::GridRange::absolute(90, 110), 4),
                                    bar(0, 100, 100, 100, 100)));
}

}  // namespace

TEST(StrategyStopChange, LongDcaGetsItsNewStopLoss) {
    auto c = open_dca(Side::Long);
    const auto before = cycle::state_text(c);
    // The price equals the stop, 100 less 10 %, and equality already counts as past.
    auto past = stop_rule::apply_to_open_cycle(c, 10, 90);
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error(), (StopRefusal{StopRefusal::Kind::StopPast, 90}));
    EXPECT_EQ(cycle::state_text(c), before);

    auto applied = stop_rule::apply_to_open_cycle(c, 10, 95);
    ASSERT_TRUE(applied);
    EXPECT_EQ(applied->stop_price, 90);
    EXPECT_TRUE(applied->has_position);
    EXPECT_EQ(applied->avg_entry, 100);
    EXPECT_EQ(applied->direction, 1);
    EXPECT_EQ(applied->distance.distance_pct, 10);
    EXPECT_EQ(c.dca()->sl, 90);
    EXPECT_EQ(c.dca()->sl_pct, 10);
    // The stop now rests on the book and protects the position.
    EXPECT_EQ(c.open_orders().back().client_id, "oeabcdefgh-1-sl0");
    // The exit is derived from the stored stop, so it must show the same price.
    EXPECT_EQ(c.protective_stop_exit()->price, 90);
}

TEST(StrategyStopChange, ShortDcaAndNoPosition) {
    auto s = open_dca(Side::Short);
    // A short's stop lies above the entry, at 110, so 111 is past it and 105 below is not.
    auto past = stop_rule::apply_to_open_cycle(s, 10, 111);
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error().kind, StopRefusal::Kind::StopPast);
    EXPECT_DOUBLE_EQ(*past.error().stop_price, 110);
    auto ok_short = stop_rule::apply_to_open_cycle(s, 10, 105);
    ASSERT_TRUE(ok_short);
    EXPECT_DOUBLE_EQ(*ok_short->stop_price, 110);
    EXPECT_EQ(ok_short->direction, -1);

    auto flat = open_dca(Side::Long);
    // Emptying the quantity leaves an open cycle without a position: the percentage is kept, but
    // with no entry there is no price to derive.
    flat.dca()->q = 0;
    auto none = stop_rule::apply_to_open_cycle(flat, 10, 95);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->stop_price);
    EXPECT_FALSE(none->has_position);
    EXPECT_FALSE(none->avg_entry);
    EXPECT_FALSE(flat.dca()->sl);
    EXPECT_EQ(flat.dca()->sl_pct, 10);
}

TEST(StrategyStopChange, MarginThatIsNotAPositiveNumberApplies) {
    // The casts give the list one element type, since NAN and INFINITY are floats. Each value gets
    // a fresh cycle, so no stop can carry over.
    for (double m : {0.0, -5.0, double(NAN), double(INFINITY)}) {
        auto c = open_dca(Side::Long);
        auto r = stop_rule::apply_to_open_cycle(c, m, 95);
        ASSERT_FALSE(r) << m;
        EXPECT_EQ(r.error(), (StopRefusal{StopRefusal::Kind::NoStop, std::nullopt}));
        EXPECT_FALSE(c.dca()->sl);
    }
}

TEST(StrategyStopChange, GridProtectiveFractions) {
    auto g = open_grid(Side::Long);  // holds 2 bought at 100
    const auto before = cycle::state_text(g);
    EXPECT_EQ(stop_rule::apply_to_open_cycle(g, 5, 95).error(),
              (StopRefusal{StopRefusal::Kind::StopPast, 95}));
    EXPECT_EQ(cycle::state_text(g), before);
    auto applied = stop_rule::apply_to_open_cycle(g, 5, 97);
    ASSERT_TRUE(applied);
    EXPECT_EQ(applied->stop_price, 95);
    // The grid stores a fraction, while the DCA cycle above stores its stop in percent.
    EXPECT_EQ(g.grid()->stop_long, 0.05);
    EXPECT_FALSE(g.grid()->stop_short);
    EXPECT_EQ(g.grid()->side, (std::vector<int8_t>{1, 1, 0, -1, -1}));  // orders stay

    // A flat neutral grid gets both sides and no price; the long side's
    // distance is reported.
    auto n = open_grid(Side::Neutral);
    auto flat = stop_rule::apply_to_open_cycle(n, 5, 100);
    ASSERT_TRUE(flat);
    EXPECT_FALSE(flat->stop_price);
    EXPECT_EQ(flat->direction, 1);
    EXPECT_DOUBLE_EQ(flat->distance.distance_pct, 5);
    EXPECT_TRUE(n.grid()->stop_long && n.grid()->stop_short);
    // A short grid: the short side only.
    auto s = open_grid(Side::Short);
    // The short's stop is 100 plus 5 %, so a price of 101 has not reached it.
    auto sh = stop_rule::apply_to_open_cycle(s, 5, 101);
    ASSERT_TRUE(sh);
    EXPECT_EQ(sh->direction, -1);
    EXPECT_DOUBLE_EQ(*sh->stop_price, 105);
    EXPECT_FALSE(s.grid()->stop_long);
}
