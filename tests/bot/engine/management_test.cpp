/*
 * Checks how one open position is managed price by price, and how its result is then computed. The
 * table-driven suite feeds price paths to close_step_with and compares the close reason, fill
 * price, breakeven flag and partial price with the expected end. Each step updates the position it
 * is given, so prices must be applied in order to the same object. The remaining tests pin the
 * step's change flag, the net percentage and loss cap, and the closed-trade records with and
 * without funding.
 */
#include "bot/engine/management.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "bot/engine/engine_test_util.h"
#include "bot/engine/pnl.h"
#include "bot/engine/record.h"

namespace vorlo::bot::engine {
namespace {

using testing::paper_long;
using testing::paper_short;

// One bar path: prices stepped in order on one position; the expected end.
struct PathCase {
    const char* name;
    model::OpenPosition pos;
    std::vector<double> prices;
    // Decides the fill once a level is crossed. For a long with stop 95 and target 110, a price of
    // 90 fills the stop at 90 under Gapped and AtPrice but at 95 under AtLevel; a price of 112
    // fills the target at 110 under Gapped and AtLevel but at 112 under AtPrice.
    FillRule rule;
    // Loss limit in percent of net result, leverage included. Both an empty value and 0 leave it
    // off.
    std::optional<double> cap;
    // Held constant for the whole path, so time cannot advance between prices.
    uint64_t now;
    const char* reason;  // nullptr: stays open
    // Compared only when a reason is given; armed and partial_price are checked for open and
    // closed ends alike.
    double exit = 0;
    bool armed = false;
    std::optional<double> partial_price;
};

// The default risk of 5 matches an entry of 100 with a stop at 95, so a trigger of 1 R lies at 105
// for a long. Passing 0 switches the whole plan off, even with triggers set.
model::OpenPosition with_plan(model::OpenPosition p, std::optional<double> be,
                              std::optional<double> pr, std::optional<double> frac,
                              double risk_r = 5) {
    p.plan = signal::ManagementPlan{be, pr, frac};
    p.risk_r = risk_r;
    return p;
}

class BarPaths : public ::testing::TestWithParam<PathCase> {};

TEST_P(BarPaths, EndsAsExpected) {
    const auto& c = GetParam();
    // A copy is needed because the parameter is const while the step writes the armed flag and the
    // partial price into the position.
    auto p = c.pos;
    std::optional<std::pair<std::string, double>> exit;
    for (double price : c.prices) {
        auto step = close_step_with(p, price, c.now, c.cap, c.rule);
        if (step.exit) {
            exit = step.exit;
            // Stop at the first exit; further prices would be applied to a position that has
            // already closed and could overwrite its reason.
            break;
        }
    }
    if (c.reason) {
        ASSERT_TRUE(exit) << c.name;
        EXPECT_EQ(exit->first, c.reason) << c.name;
        EXPECT_NEAR(exit->second, c.exit, 1e-6) << c.name;
    } else {
        // The message is evaluated only when the expectation fails, which means exit holds a
        // value, so the dereference is valid.
        EXPECT_FALSE(exit) << c.name << " closed " << exit->first;
    }
    EXPECT_EQ(p.breakeven_armed, c.armed) << c.name;
    if (c.partial_price) {
        ASSERT_TRUE(p.partial_price) << c.name;
        EXPECT_NEAR(*p.partial_price, *c.partial_price, 1e-9) << c.name;
    } else {
        EXPECT_FALSE(p.partial_price) << c.name;
    }
}

model::OpenPosition live(model::OpenPosition p) {
    p.live = true;
    return p;
}
model::OpenPosition spot(model::OpenPosition p) {
    p.bot_kind = model::BotKind::Spot;
    return p;
}
model::OpenPosition horizon(model::OpenPosition p, uint64_t h) {
    p.horizon_ms = h;
    return p;
}

// Where two rules could fire, the level nearer the entry wins: liquidation sits near 82.05, so at
// 82 a stop of 85 closes first, while a stop of 80 is not reached. The cap of 5 shows fees and
// leverage counting: at 5x, 99.2 gives -0.8 × 5 - 0.5 = -4.5 and stays open, 98.9 gives -6.0 and
// closes. Horizon and cap exits have no level of their own, so they fill at the price even under
// AtLevel.
INSTANTIATE_TEST_SUITE_P(
    Management, BarPaths,
    ::testing::Values(
        // Stops and gaps through them.
        PathCase{
            "gap through stop, gapped", paper_long(), {99, 90}, FillRule::Gapped, {}, 0, "sl", 90},
        PathCase{"gap through stop, at level",
                 paper_long(),
                 {99, 90},
                 FillRule::AtLevel,
                 {},
                 0,
                 "sl",
                 95},
        PathCase{
            "gap through stop, at price", paper_long(), {90}, FillRule::AtPrice, {}, 0, "sl", 90},
        PathCase{
            "short stop gapped", paper_short(), {101, 108}, FillRule::Gapped, {}, 0, "sl", 108},
        // Targets.
        PathCase{"target gapped fills at level",
                 paper_long(),
                 {112},
                 FillRule::Gapped,
                 {},
                 0,
                 "tp",
                 110},
        PathCase{"target at price", paper_long(), {112}, FillRule::AtPrice, {}, 0, "tp", 112},
        PathCase{"short target", paper_short(), {95, 89}, FillRule::AtLevel, {}, 0, "tp", 90},
        // Liquidation: L = 5, D = 100 × 0.8 ÷ 0.975.
        PathCase{"liquidation before stop",
                 paper_long(100, 80, 110),
                 {82},
                 FillRule::Gapped,
                 {},
                 0,
                 "liquidation",
                 100 * 0.8 / 0.975},
        PathCase{"stop before liquidation",
                 paper_long(100, 85, 110),
                 {82},
                 FillRule::AtLevel,
                 {},
                 0,
                 "sl",
                 85},
        PathCase{"live never liquidated",
                 live(paper_long(100, 80, 110)),
                 {82},
                 FillRule::AtPrice,
                 {},
                 0,
                 nullptr},
        PathCase{"spot never liquidated",
                 spot(paper_long(100, 80, 110)),
                 {82},
                 FillRule::AtLevel,
                 {},
                 0,
                 nullptr},
        // Breakeven: armed at 1 R (105), then a fall to the entry closes "breakeven" at entry.
        PathCase{"breakeven",
                 with_plan(paper_long(), 1, {}, {}),
                 {103, 105.5, 100.5, 99},
                 FillRule::AtLevel,
                 {},
                 0,
                 "breakeven",
                 100,
                 true},
        PathCase{"breakeven armed, still open",
                 with_plan(paper_long(), 1, {}, {}),
                 {105},
                 FillRule::AtLevel,
                 {},
                 0,
                 nullptr,
                 0,
                 true},
        PathCase{"riskR 0 ignores the plan",
                 with_plan(paper_long(), 1, 1, 0.5, 0),
                 {105, 111},
                 FillRule::AtLevel,
                 {},
                 0,
                 "tp",
                 110},
        // Partial at 1 R (105) with the target at 110.
        PathCase{"partial only",
                 with_plan(paper_long(), {}, 1, 0.5),
                 {106},
                 FillRule::AtLevel,
                 {},
                 0,
                 nullptr,
                 0,
                 false,
                 105},
        PathCase{"partial and target at one price",
                 with_plan(paper_long(), {}, 1, 0.5),
                 {111},
                 FillRule::AtLevel,
                 {},
                 0,
                 "tp",
                 110,
                 false,
                 105},
        PathCase{"partial not before target",
                 with_plan(paper_long(100, 95, 104), {}, 1, 0.5),
                 {106},
                 FillRule::AtLevel,
                 {},
                 0,
                 "tp",
                 104},
        // Horizon and loss cap.
        PathCase{"horizon equal closes",
                 horizon(paper_long(), 5000),
                 {101},
                 FillRule::AtLevel,
                 {},
                 5000,
                 "horizon",
                 101},
        PathCase{"horizon 0 never",
                 horizon(paper_long(), 0),
                 {101},
                 FillRule::AtLevel,
                 {},
                 std::numeric_limits<uint64_t>::max(),
                 nullptr},
        PathCase{"loss cap 5",
                 paper_long(100, 50, 110),
                 {99.2, 98.9},
                 FillRule::AtLevel,
                 5.0,
                 0,
                 "max_loss",
                 98.9},
        PathCase{
            "loss cap 0 never", paper_long(100, 50, 110), {90}, FillRule::AtLevel, 0.0, 0, nullptr},
        // A price that is no price changes nothing.
        PathCase{"zero price", paper_long(), {0}, FillRule::Gapped, {}, 0, nullptr},
        PathCase{"NaN price after horizon",
                 horizon(paper_long(), 1),
                 {std::nan("")},
                 FillRule::AtLevel,
                 {},
                 10,
                 nullptr},
        PathCase{"negative price short", paper_short(), {-5}, FillRule::AtPrice, {}, 0, nullptr}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores here and needs unique names, so
        // two cases must differ in more than punctuation. The cast matters because isalnum is
        // undefined for negative char values.
        std::string n = info.param.name;
        for (auto& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST(Management, PartialRecordedOnceAndChangedReported) {
    auto p = with_plan(paper_long(), {}, 1, 0.5);
    auto first = close_step_with(p, 106, 0, {}, FillRule::AtLevel);
    EXPECT_TRUE(first.changed);
    EXPECT_DOUBLE_EQ(p.partial_fraction, 0.5);
    // 107 is still beyond the 105 trigger, yet the stored partial must neither move nor be
    // reported as a new change.
    auto second = close_step_with(p, 107, 0, {}, FillRule::AtLevel);
    EXPECT_FALSE(second.changed);
    EXPECT_DOUBLE_EQ(*p.partial_price, 105);
    auto both = with_plan(paper_long(), {}, 1, 0.5);
    // 111 passes both 105 and the target, so the change is reported even though the same step
    // closes the position.
    EXPECT_TRUE(close_step_with(both, 111, 0, {}, FillRule::AtLevel).changed);
}

TEST(Pnl, NetPercentFeesAndFloors) {
    auto p = paper_long();
    p.leverage = 10;
    // At the entry price only fees remain: 0.1% times leverage 10 is -1. Spot pays 0.2% at
    // leverage 1.
    EXPECT_NEAR(unrealized_net_pnl_pct(p, 100), -1.0, 1e-12);
    auto s = spot(paper_long());
    s.leverage = 1;
    EXPECT_NEAR(unrealized_net_pnl_pct(s, 100), -0.2, 1e-12);
    // Far past liquidation a futures position loses its margin and no more.
    p.notional_usdt = 1000;
    // A fall to 1 would be about -990% at 10x; the margin of 1000 / 10 = 100 limits it to -100%.
    EXPECT_NEAR(unrealized_net_pnl_pct(p, 1), -100, 1e-9);
    EXPECT_LT(unrealized_net_pnl_pct(s, 1), -98);  // spot has no floor
    EXPECT_TRUE(breaches_cap(paper_long(), 98.8, 5));
    EXPECT_FALSE(breaches_cap(paper_long(), 50, 0));
}

TEST(TradeRecord, UnleveredAndLiquidation) {
    auto l = paper_long();
    // Both trades move 10% in their favour, but the expected cost differs by side: 0.12 points for
    // the long, 0.08 for the short.
    EXPECT_NEAR(*trade_record(l, "tp", 110, 1).unlevered_net_pct, 9.88, 1e-9);
    auto s = paper_short();
    EXPECT_NEAR(*trade_record(s, "tp", 90, 1).unlevered_net_pct, 9.92, 1e-9);

    auto liq = paper_long();
    liq.capital = 100;
    liq.notional_usdt = 1000;
    liq.leverage = 10;
    // Liquidation loses the margin, notional over leverage, as a share of capital: 1000 / 10 on
    // 100 is -100%. At leverage 5 the margin is 200, hence -200%, so this figure is not floored at
    // the capital.
    EXPECT_NEAR(trade_record(liq, "liquidation", 80, 1).pnl_pct, -100, 1e-9);
    liq.leverage = 5;
    EXPECT_NEAR(trade_record(liq, "liquidation", 80, 1).pnl_pct, -200, 1e-9);
    liq.notional_usdt = 0;
    liq.effective_leverage = 2.5;
    liq.leverage = 10;
    EXPECT_NEAR(trade_record(liq, "liquidation", 80, 1).pnl_pct, -250.0 / 3, 1e-9);
    liq.capital = 0;
    // Zero capital cannot serve as a divisor, so the result is exactly -100.
    EXPECT_EQ(trade_record(liq, "liquidation", 80, 1).pnl_pct, -100);

    auto r = trade_record(paper_long(), "sl", 95, 7);
    EXPECT_EQ(r.notional_usdt, std::nullopt);
    EXPECT_EQ(r.effective_leverage, 5.0);
    EXPECT_EQ(r.pnl_usdt, r.pnl_quote);
    EXPECT_EQ(r.closed_at, 7u);
}

TEST(TradeRecord, PaperFunding) {
    auto l = paper_long();
    l.effective_leverage = 5;
    auto base = trade_record(l, "tp", 102, 1);
    auto with = paper_trade_record(l, "tp", 102, 1, FundingStatus::Known, 0.0003);
    // Funding scales with leverage: 0.0003 × 5 × 100 = 0.15 points. A positive rate is charged to
    // the long and credited to the short, which is why the short's funding_pct is negative.
    EXPECT_NEAR(*with.funding_pct, 0.15, 1e-12);
    EXPECT_NEAR(with.pnl_pct, base.pnl_pct - 0.15, 1e-12);
    EXPECT_NEAR(with.pnl_quote, with.pnl_pct, 1e-12);  // capital 100
    auto s = paper_short();
    s.effective_leverage = 5;
    auto sbase = trade_record(s, "tp", 98, 1);
    auto sw = paper_trade_record(s, "tp", 98, 1, FundingStatus::Known, 0.0003);
    EXPECT_NEAR(*sw.funding_pct, -0.15, 1e-12);
    EXPECT_NEAR(sw.pnl_pct, sbase.pnl_pct + 0.15, 1e-12);

    // A funding charge never takes a paper loss past the margin.
    auto deep = paper_long();
    deep.notional_usdt = 500;
    deep.leverage = 5;
    auto floored = paper_trade_record(deep, "sl", 1, 1, FundingStatus::Known, 0.1);
    EXPECT_NEAR(floored.pnl_pct, -100, 1e-9);

    // With an unreadable status the rate of 9 must be ignored: the record keeps the base result
    // and flags the gap instead of storing a zero.
    auto missing = paper_trade_record(l, "tp", 102, 1, FundingStatus::Unreadable, 9);
    EXPECT_TRUE(missing.funding_missing);
    EXPECT_EQ(missing.pnl_pct, base.pnl_pct);
    EXPECT_EQ(missing.funding_pct, std::nullopt);
}

}  // namespace
}  // namespace vorlo::bot::engine
