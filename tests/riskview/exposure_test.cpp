// Exposures: gathering, rows, the liquidation estimate and the walk along
// bars (legs, gaps, liquidation, the drawdown stop of a cycle).
#include <gtest/gtest.h>

#include <cmath>

#include "fixtures.h"

namespace vorlo::riskview::testing {
namespace {

using exposure::Exposure;

// Integer division drops the part hour: 1'700'000'000'000 becomes 1'699'999'200'000, so bars start
// on a whole hour.
constexpr uint64_t kHour = 1'700'000'000'000 / kHourMs * kHourMs;

TEST(ExposureLiq, FromTheEffectiveWholeLeverage) {
    auto p = position(Direction::Long, 100, 90, 120, 100, 20);
    p.notional_usdt = 1000;
    EXPECT_NEAR(*exposure_of(p, 100).liq(), 100 * 0.9 / 0.975, 1e-9);
    p.direction = Direction::Short;
    EXPECT_NEAR(*exposure_of(p, 100).liq(), 100 * 1.1 / 1.025, 1e-9);
    // The nominal leverage is a cap: the notional still implies 10, but 5 is used.
    p.leverage = 5;
    EXPECT_EQ(exposure::effective_leverage(p), 5u);
    p.bot_kind = BotKind::Spot;
    EXPECT_FALSE(exposure_of(p, 100).liq());
}

TEST(ExposureWalk, NoBarsChangesNothing) {
    SimpleRules rules;
    // The mark is 105 against an entry of 100, yet the result is 0, because a walk measures from
    // the mark and not from the entry.
    auto [exit, pnl] =
        exposure_of(position(Direction::Long, 100, 90, 120, 100, 2), 105).walk({}, rules);
    EXPECT_FALSE(exit);
    EXPECT_EQ(pnl, 0);
}

TEST(ExposureWalk, ATenPercentLegTakesOneHundredNinetyOneSteps) {
    SimpleRules rules;
    // Stop 1 and target 1000 are out of reach, so no exit cuts the walk short and every step is
    // recorded.
    auto e = exposure_of(position(Direction::Long, 100, 1, 1000, 100, 1), 100);
    // Open 100, low 100, high 110, close 110: one leg from 100 to 110.
    auto [exit, pnl] = e.walk({hour_bar(kHour, 100, 110, 100, 110)}, rules);
    // The steps are equal in log price: ln(1.1) / 191 is about 0.000499, while 190 steps would
    // each exceed 0.0005. The legs from open to low and from high to close have no length here and
    // add no prices.
    EXPECT_EQ(rules.prices.size(), 191u);
    EXPECT_NEAR(rules.prices[0], 100 * std::pow(1.1, 1.0 / 191), 1e-9);
    // Compared exactly, so the leg must end on the bar's own price and not on a rounded product of
    // steps.
    EXPECT_EQ(rules.prices.back(), 110.0);
    EXPECT_FALSE(exit);
    EXPECT_NEAR(pnl, 10.0, 1e-9);  // 10 % of 100 at leverage 1
}

TEST(ExposureWalk, TheAdverseExtremeIsVisitedFirst) {
    SimpleRules rules;
    // The bar reaches both the stop at 95 and the target at 105. For a long the low comes first,
    // giving -5; visiting the high first would give +5.
    auto e = exposure_of(position(Direction::Long, 100, 95, 105, 100, 1), 100);
    auto [exit, pnl] = e.walk({hour_bar(kHour, 100, 110, 90, 100)}, rules);
    EXPECT_EQ(exit, "sl");
    EXPECT_NEAR(pnl, -5.0, 1e-9);  // filled at the stop inside the bar
}

TEST(ExposureWalk, AGapThroughTheStopFillsAtTheOpen) {
    SimpleRules rules;
    // The bar opens at 90, already below the stop at 95. SimpleRules fills at the price it is
    // given when the gap flag is set, so the loss is 10; a fill at the stop would show 5.
    auto e = exposure_of(position(Direction::Long, 100, 95, 105, 100, 1), 100);
    auto [exit, pnl] = e.walk({hour_bar(kHour, 90, 91, 89, 90)}, rules);
    EXPECT_EQ(exit, "sl");
    EXPECT_NEAR(pnl, -10.0, 1e-9);
}

TEST(ExposureWalk, AMinusNinetyNinePercentBarLiquidatesForTheMarginLessTheMarkResult) {
    SimpleRules rules;
    // A stop and target of 0 are off in SimpleRules, which leaves liquidation as the only way out.
    auto p = position(Direction::Long, 100, 0, 0, 100, 10);
    auto e = exposure_of(p, 102);  // +20 % at the mark
    auto [exit, pnl] = e.walk({hour_bar(kHour, 102, 102, 1.02, 1.02)}, rules);
    // The walk reports "liq", not the "liquidation" text that SimpleRules returns.
    EXPECT_EQ(exit, "liq");
    // −margin (notional 1000 ÷ leverage 10) minus the +20 at the mark.
    EXPECT_NEAR(pnl, -100 - 20, 1e-9);
}

TEST(ExposureWalk, TheResultCarriesTheWeight) {
    SimpleRules rules;
    auto e = exposure_of(position(Direction::Short, 100, 0, 0, 100, 1), 100);
    // The short gains 10 on 100 of capital as the price falls from 100 to 90, and half the weight
    // leaves 5.
    e.weight = 0.5;
    auto [exit, pnl] = e.walk({hour_bar(kHour, 100, 100, 90, 90)}, rules);
    EXPECT_NEAR(pnl, 5.0, 1e-9);
}

// A cycle holding `q` units bought at `avg`, with cash; it closes by its own
// stop below `stop` and by the drawdown floor it is given.
class FakeCycle final : public exposure::CycleSim {
  public:
    // The cash is the cost of the units, 10 * 100, so cash plus holdings is 0 at a price of 100.
    double q = 10, avg = 100, cash_ = -1000, budget_ = 1000;
    std::optional<double> stop;
    std::optional<double> floor;
    bool use_floor = false;
    std::optional<std::string> exit;
    // A full copy of the state, so stepping the clone leaves the cycle a test holds as it was.
    std::unique_ptr<CycleSim> clone() const override { return std::make_unique<FakeCycle>(*this); }
    bool open() const override { return !exit; }
    double cash() const override { return cash_; }
    double budget() const override { return budget_; }
    // The value of the held units at the price, not the gain over avg; adding it to the cash gives
    // the result of the cycle.
    double unrealized(double price) const override { return q * price; }
    void set_prev_close(double) override {}
    // Only stores the floor. step_bar acts on it when use_floor is set, so with the default a
    // drawdown exit comes through close_ddstop.
    void set_drawdown_floor(double f) override { floor = f; }
    void step_bar(const Bar& b) override {
        // Checked before the floor, so a bar that crosses both closes at the stop with reason
        // "sl".
        if (stop && b.low <= *stop) return close_at(*stop, "sl");
        if (use_floor && floor && cash_ + q * b.low <= *floor) return close_at(b.low, "ddstop");
    }
    void close_ddstop(double price) override { close_at(price, "ddstop"); }
    std::optional<std::string> exit_reason() const override { return exit; }
    std::optional<double> liq() const override { return 50.0; }
    std::optional<double> protective_stop() const override { return stop; }

  private:
    // Moves the holding into cash and zeroes q, so cash plus unrealized stays fixed at any later
    // price. Setting exit is what makes open() false.
    void close_at(double price, const char* why) {
        cash_ += q * price;
        q = 0;
        exit = why;
    }
};

Exposure cycle_exposure(std::shared_ptr<FakeCycle> c, std::optional<double> dd) {
    Exposure e;
    e.body = exposure::CycleBody{.max_drawdown_pct = dd,
                                 .peak_equity = 1100,
                                 .budget = 1000,
                                 .realized_quote = 50,
                                 .cycle = std::move(c)};
    e.id = "sb:x";
    e.mark = 100;
    e.source = exposure::Source::Dca;
    return e;
}

TEST(ExposureWalk, ACycleKeepsItsOwnExitReason) {
    SimpleRules rules;
    // Kept in a shared pointer so that the test can look at the original after the walk.
    auto c = std::make_shared<FakeCycle>();
    c->stop = 90;
    auto [exit, pnl] =
        cycle_exposure(c, std::nullopt).walk(bars_from_closes(kHour, {100, 85}), rules);
    EXPECT_EQ(exit, "sl");
    EXPECT_NEAR(pnl, -100, 1e-9);  // 10 units from 100 to 90
    EXPECT_EQ(c->q, 10);           // the original is untouched
}

TEST(ExposureWalk, TheDrawdownStopFollowsThePeak) {
    SimpleRules rules;
    // Equity = cash + 10 × price + budget 1000 + realized 50 = 10 × price + 50;
    // limit 10 % of 1000. With the peak at 1100 the stop trips at the first
    // close with equity 1000 or less (price 95).
    auto c = std::make_shared<FakeCycle>();
    // The equity is 1005 at 95.5, just above the limit, and exactly 1000 at 95, so equality has to
    // trip the stop.
    auto [exit, pnl] =
        cycle_exposure(c, 10.0).walk(bars_from_closes(kHour, {100, 95.5, 95, 90}), rules);
    EXPECT_EQ(exit, "ddstop");
    EXPECT_NEAR(pnl, -50, 1e-9);  // closed at 95, not 90
    // Once the equity reaches 1150 the stop moves to 1050 (price 100).
    auto up = [&](double last) {
        // Each call starts from a new cycle, so one outcome cannot carry over into the next.
        return cycle_exposure(std::make_shared<FakeCycle>(), 10.0)
            .walk({hour_bar(kHour, 100, 110, 100, 110),
                   hour_bar(kHour + kHourMs, 110, 110, last, last)},
                  rules);
    };
    // At 100 the equity is 1050, right on the raised stop; at 101 it is 1060 and the cycle stays
    // open, 10 above the mark.
    EXPECT_EQ(up(100).first, "ddstop");
    EXPECT_FALSE(up(101).first);
    EXPECT_NEAR(up(101).second, 10, 1e-9);
}

TEST(Gather, PricedFirstUnpricedAsRowsAndCyclesAfterPositions) {
    Sources s;
    s.bot_status = [] {
        bot::model::BotDeskStatus st;
        auto a = position(Direction::Long, 100, 90, 120, 50, 2);
        a.signal_id = "manual-7";
        auto b = position(Direction::Short, 100, 110, 80, 60, 2);
        b.signal_id = "manual";
        b.breakeven_armed = true;
        st.open_positions = {a, b};
        // A mark of 0 counts as no price, which sends this position to the unpriced rows.
        st.marks = {{.signal_id = "manual-7", .bot_kind = BotKind::TradingView, .price = 101},
                    {.signal_id = "manual", .bot_kind = BotKind::TradingView, .price = 0}};
        return st;
    };
    s.bot_config = [](BotKind) {
        bot::model::BotConfig c;
        c.max_loss_pct = 7;
        return std::optional(c);
    };
    auto cyc = std::make_shared<FakeCycle>();
    s.open_cycles = [cyc] {
        // Unlike the position marked at 0, this cycle is expected among the priced exposures
        // although its last mark is 0.
        return std::vector<OpenCycle>{{.bot_id = "sb_a",
                                       .name = "grid one",
                                       .symbol = "BTCUSDT",
                                       .grid = true,
                                       .cycle = cyc,
                                       .last_mark = 0.0}};
    };
    s.live_mirror = [](const std::string&) {
        // Mirroring is off but 0.3 units are still synced, so the exposure counts as live. The
        // factor 0.4 becomes its weight, and its capital is 1000 * 0.4 = 400.
        return std::optional(LiveMirror{.enabled = false, .synced_qty = 0.3, .cycle_factor = 0.4});
    };
    auto g = gather(s);
    ASSERT_EQ(g.priced.size(), 2u);
    EXPECT_EQ(g.priced[0].id, "pos:tradingview:manual-7");
    // The id "manual-7" makes a manual exposure, while the bare "manual" below is reported as a
    // signal.
    EXPECT_EQ(g.priced[0].source, exposure::Source::Manual);
    EXPECT_EQ(std::get<exposure::PositionBody>(g.priced[0].body).max_loss_pct, 7.0);
    EXPECT_EQ(g.priced[1].id, "sb:sb_a");
    EXPECT_TRUE(g.priced[1].live);
    EXPECT_EQ(g.priced[1].weight, 0.4);
    EXPECT_EQ(g.priced[1].capital, 400);
    EXPECT_EQ(g.priced[1].source, exposure::Source::Grid);
    ASSERT_EQ(g.unpriced.size(), 1u);
    const Json r = g.unpriced[0];
    // Comparing the text pins the order of the keys as well as the values. The stop reads 100 and
    // not 110, because an armed breakeven moves it to the entry.
    EXPECT_EQ(r.dump(), R"({"id":"pos:tradingview:manual","source":"signal","label":"tradingview",)"
                        R"("symbol":"ETHUSDT","market":"futures","live":false,"direction":"short",)"
                        R"("capital":60.0,"mark":null,"stop":100.0,"liq":)" +
                            Json(100 * 1.5 / 1.025).dump() + R"(,"beta":null,"betaError":null})");
}

}  // namespace
}  // namespace vorlo::riskview::testing
