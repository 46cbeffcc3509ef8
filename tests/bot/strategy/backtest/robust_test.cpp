/*
 * Checks the robustness runs built on the backtest: one period, many starts, a held-aside tail and
 * the windows around price falls. A period that cannot run still yields a record with its error
 * inside, and the summary over starts has to count such records without using their figures.
 * Periods are half-open in time, so the end of one can equal the start of the next. Expected
 * values are worked out from generated bars and small hand-made records.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bot/strategy/manager/configs.h"
#include "bot/strategy/robust.h"
#include "bot/strategy/strategy_test_util.h"
#include "walk_bars.h"

using namespace vorlo;
using namespace vorlo::bot::strategy;
using namespace vorlo::bot::strategy::robust;
using namespace vorlo::bot::strategy::testing;

namespace {

// Start i lies at i * n / k rounded down, and a start with fewer than 24 bars after it is dropped.
// For 100 bars and 8 starts the last candidate is 87, which leaves 13 bars, so the list stops at
// 75, which leaves 25. For 47 and 2, start 23 leaves exactly 24 and stays. Asking for 0 or 1 start
// gives the same as asking for 2.
TEST(StartIndices, SpreadEvenlyLeavingTwentyFourBars) {
    struct Case {
        uint64_t n;
        uint32_t k;
        std::vector<size_t> want;
    } cases[] = {
        {100, 8, {0, 12, 25, 37, 50, 62, 75}},
        {47, 2, {0, 23}},
        {30, 16, {0, 1, 3, 5}},
        {30, 2, {0}},
        {24, 16, {0}},
        {0, 8, {}},
        {100, 0, {0, 50}},
        {100, 1, {0, 50}},
    };
    for (const auto& c : cases) EXPECT_EQ(start_indices(c.n, c.k), c.want) << c.n << "/" << c.k;
    // More than 16 starts are cut down to 16.
    EXPECT_EQ(start_indices(1000, 40), start_indices(1000, 16));
}

// The quote figure is ten times the percentage, as for a budget of 1000. The pause time 5 is
// arbitrary; it matters only that it is set.
PeriodResult ran(double net, double dd, uint32_t liq = 0, bool paused = false) {
    PeriodResult p;
    p.total_pnl_pct = net;
    p.total_pnl_quote = net * 10;
    p.max_drawdown_pct = dd;
    p.liquidations = liq;
    if (paused) p.paused_after_stop_at = 5;
    return p;
}

TEST(SummarizeStarts, MedianWorstBestAndCounts) {
    PeriodResult err;
    err.error = "historyEmpty";
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<PeriodResult> rs{ran(2, -5),    ran(-1, -9, 2), ran(4, -1, 0, true),
                                 ran(-inf, -3), ran(1, -2),     err};
    // Five of the six records ran. The infinite loss is kept out of the median but still counts as
    // the worst net and as a losing start, which makes two with the -1. Liquidations are summed
    // (2), while liquidated_starts counts the records that have any (1).
    auto s = summarize_starts(uint32_t(rs.size()), rs);
    EXPECT_EQ(s.starts, 6u);
    EXPECT_EQ(s.ran, 5u);
    EXPECT_DOUBLE_EQ(*s.median_net_pct, 1.5);  // of -1, 1, 2, 4; the infinity left out
    EXPECT_EQ(*s.worst_net_pct, -inf);
    EXPECT_DOUBLE_EQ(*s.best_net_pct, 4);
    EXPECT_DOUBLE_EQ(*s.worst_drawdown_pct, -9);
    EXPECT_EQ(s.liquidations, 2u);
    EXPECT_EQ(s.liquidated_starts, 1u);
    EXPECT_EQ(s.losing_starts, 2u);
    EXPECT_EQ(s.paused_starts, 1u);

    // When nothing ran, the figures are none rather than zero, so an empty summary cannot be
    // mistaken for one that broke even.
    auto none = summarize_starts(2, std::vector<PeriodResult>{err, err});
    EXPECT_EQ(compact(none),
              R"({"starts":2,"ran":0,"medianNetPct":null,"worstNetPct":null,"bestNetPct":null,)"
              R"("worstDrawdownPct":null,"liquidations":0,"liquidatedStarts":0,"losingStarts":0,)"
              R"("pausedStarts":0})");
}

TEST(RunPeriod, CarriesFailuresInTheRecord) {
    auto empty = run_period(dca_cfg(), {}, std::nullopt);
    EXPECT_EQ(compact(empty),
              R"({"startMs":0,"endMs":0,"bars":0,"totalPnlPct":null,"totalPnlQuote":null,)"
              R"("maxDrawdownPct":null,"liquidations":0,"closedCycles":0,"wins":0,"losses":0,)"
              R"("openAtEnd":false,"stopFired":false,"pausedAfterStopAt":null,)"
              R"("fundingMissingBars":0,"error":"historyEmpty"})");

    auto bars = price_walk(30);
    // A bar with unknown funding is counted even in the run that fails below, because the period's
    // bounds and bar counts are filled in whether or not the simulation runs.
    bars[3].funding_unknown = true;
    auto cfg = dca_cfg();
    cfg.budget = -1;
    auto bad = run_period(cfg, bars, std::nullopt);
    EXPECT_EQ(bad.error, "budgetInvalid");
    EXPECT_EQ(bad.start_ms, bars.front().open_ms);
    // close_ms is the last millisecond inside a bar, so one more gives the exclusive end.
    EXPECT_EQ(bad.end_ms, bars.back().close_ms + 1);
    EXPECT_EQ(bad.bars, 30u);
    EXPECT_EQ(bad.funding_missing_bars, 1u);

    // A minimum of 5 units at ~100 is above the ladder's smallest order.
    const OrderRules big{.min_qty = 5, .qty_step = 0.001, .min_notional = 5};
    // The 500.00 in the error matches 5 units at a price of 100.
    auto small = run_period(dca_cfg(), bars, big);
    EXPECT_EQ(small.error, "paperOrderBelowSymbolMin|500.00|100");
    EXPECT_FALSE(small.total_pnl_pct);

    auto ok = run_period(dca_cfg(), bars, OrderRules{0.001, 0.001, 5});
    EXPECT_FALSE(ok.error);
    EXPECT_TRUE(ok.total_pnl_pct);
    // The error key is left out after a good run, unlike the other optional fields, which are
    // written as null.
    EXPECT_EQ(compact(ok).find("\"error\""), std::string::npos);
}

// A stop listed with a count of 0 did not fire, and the 3 take profits are no stop either. One
// "ddstop" is enough to set the flag.
TEST(PeriodResultJson, StopFiredNeedsANonZeroCount) {
    backtest::BacktestResult r;
    r.exits = {{"sl", 0}, {"tp", 3}};
    EXPECT_FALSE(PeriodResult::from_result(r, {}).stop_fired);
    r.exits["ddstop"] = 1;
    EXPECT_TRUE(PeriodResult::from_result(r, {}).stop_fired);
}

TEST(PeriodResultJson, ReadsStrictly) {
    const auto p = run_period(dca_cfg(), price_walk(30), std::nullopt);
    EXPECT_EQ(round_trip(p), p);
    auto j = Json(p);
    j.erase("closedCycles");
    // rfind with position 0 tests for a prefix, since only the start of the message is fixed here.
    EXPECT_EQ(
        text_error<PeriodResult>(model::compact_text(j)).rfind("missing field `closedCycles`", 0),
        0u);
    // The repeated key is reported first, although nearly all the required keys are missing as
    // well.
    EXPECT_EQ(text_error<PeriodResult>(R"({"startMs":1,"startMs":2})")
                  .rfind("duplicate field `startMs`", 0),
              0u);
    // The 15 elements include the error, which the object form may omit.
    EXPECT_NE(text_error<PeriodResult>("[1,2,3]").find("struct PeriodResult with 15 elements"),
              std::string::npos);
}

TEST(Holdout, SplitsOnlyWithinBoundsAndWithTwoLongParts) {
    const auto bars = price_walk(1000);
    // The share must lie from 10 to 50 percent. NaN needs its own case because every ordered
    // comparison with it is false, so a check for "too small or too large" would let it through.
    for (double pct : {9.99, 50.01, std::nan(""), std::numeric_limits<double>::infinity()})
        EXPECT_FALSE(run_holdout(dca_cfg(), bars, std::nullopt, pct)) << pct;
    auto s = run_holdout(dca_cfg(), bars, std::nullopt, 20);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->split_ms, bars[800].open_ms);
    EXPECT_EQ(s->tuning.bars, 800u);
    EXPECT_EQ(s->held.bars, 200u);
    // The parts meet at split_ms without a gap or a shared bar: the tuning part ends where the
    // held part starts.
    EXPECT_EQ(s->held.start_ms, s->split_ms);
    EXPECT_EQ(s->tuning.end_ms, s->split_ms);
    // Both parts need 24 bars. 48 bars at 50 % give 24 and 24, 47 cannot, 100 at 20 % hold only 20
    // aside, and 240 at 10 % hold exactly 24.
    EXPECT_TRUE(run_holdout(dca_cfg(), price_walk(48), std::nullopt, 50));
    EXPECT_FALSE(run_holdout(dca_cfg(), price_walk(47), std::nullopt, 50));
    EXPECT_FALSE(run_holdout(dca_cfg(), price_walk(100), std::nullopt, 20));
    EXPECT_TRUE(run_holdout(dca_cfg(), price_walk(100), std::nullopt, 25));
    EXPECT_TRUE(run_holdout(dca_cfg(), price_walk(240), std::nullopt, 10));
}

TEST(Holdout, JsonNamesEveryMissingKey) {
    Holdout h{.pct = 20, .split_ms = 5, .settings_hash = "0123456789abcdef", .tried_settings = 2};
    EXPECT_EQ(round_trip(h), h);
    auto j = Json(h);
    j.erase("triedSettings");
    EXPECT_EQ(text_error<Holdout>(model::compact_text(j)).rfind("missing field `triedSettings`", 0),
              0u);
    EXPECT_NE(text_error<Holdout>("[20, 5]").find("struct Holdout with 6 elements"),
              std::string::npos);
}

// The hash is 16 lowercase hex digits over the settings and the bar interval. Name and preset are
// labels, so changing them has to keep it, while a different interval or budget has to change it.
TEST(SettingsHash, IgnoresNameAndPresetOnly) {
    auto a = dca_cfg();
    const auto h = settings_hash(a, "1h");
    ASSERT_EQ(h.size(), 16u);
    EXPECT_EQ(h.find_first_not_of("0123456789abcdef"), std::string::npos);
    auto b = a;
    b.name = "Other";
    b.preset_id = "dca_long_classic";
    EXPECT_EQ(settings_hash(b, "1h"), h);
    EXPECT_NE(settings_hash(a, "4h"), h);
    b.budget = 1001;
    EXPECT_NE(settings_hash(b, "1h"), h);
    EXPECT_EQ(distinct_settings({"a", "b", "a"}), 2u);
    EXPECT_EQ(distinct_settings({}), 0u);
}

// Every thread count gives the same bytes.
TEST(MultiStart, SameResultsAtEveryThreadCount) {
    const auto bars = price_walk(2000);
    auto one = run_multi_start(dca_cfg(), bars, std::nullopt, 16, 1);
    ASSERT_TRUE(one.ok());
    ASSERT_EQ(one->size(), 16u);
    // 2000 bars over 16 starts are 125 bars apart, and even the last start at 1875 has more than
    // 24 bars left, so none is dropped.
    EXPECT_EQ((*one)[1].start_ms, bars[125].open_ms);
    const std::string want = compact(*one);
    // 40 threads are more than the 16 starts. Comparing the text of the whole list also catches
    // results that come back in another order.
    for (size_t t : {2u, 3u, 8u, 16u, 40u}) {
        auto r = run_multi_start(dca_cfg(), bars, std::nullopt, 16, t);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(compact(*r), want) << t << " threads";
    }
    // 100 bars allow 7 of the 8 starts, the same case as in the table of start indices.
    auto seven = run_multi_start(dca_cfg(), price_walk(100), std::nullopt, 8);
    ASSERT_TRUE(seven.ok());
    EXPECT_EQ(seven->size(), 7u);
}

// Hourly bars at 100 with two falls four days apart and a third far off.
std::vector<model::Bar> falls() {
    std::vector<model::Bar> bars;
    for (uint64_t i = 0; i < 60 * 24; ++i) bars.push_back(flat_bar(kJan2024 + i * kHour, 100));
    // The first bar of a dip opens at 100 and closes at the low price, the next two stay there,
    // and the bar after them is back at 100. The fall is thus complete within a single bar.
    auto dip = [&](size_t at, double price) {
        for (size_t i = at; i < at + 3; ++i) bars[i].close = bars[i].low = price;
        bars[at].open = bars[at].high = 100;
        for (size_t i = at + 1; i < at + 3; ++i) bars[i].open = bars[i].high = price;
    };
    dip(10 * 24, 80);  // -20 %
    dip(14 * 24, 70);  // -30 %, overlaps the first's window
    dip(40 * 24, 90);  // -10 %
    dip(59 * 24, 50);  // too close to the end
    return bars;
}

TEST(CrashWindows, DeepestCleanFallsWithoutOverlap) {
    const auto bars = falls();
    // Up to five windows are asked for and two come back. The deepest fall is taken first, so the
    // 20 % fall loses to the overlapping 30 % one although it came earlier.
    auto w = crash_windows(bars, kHour, 5);
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0].rank, 1u);
    EXPECT_DOUBLE_EQ(w[0].fall_pct, -30);
    EXPECT_EQ(w[0].fall_from_ms, bars[14 * 24 - 24].open_ms);
    // All three bars of the dip close at 70; the fall ends with the first of them.
    EXPECT_EQ(w[0].fall_to_ms, bars[14 * 24].close_ms + 1);
    EXPECT_EQ(w[0].start_ms, w[0].fall_from_ms - kCrashBeforeMs);
    EXPECT_EQ(w[0].end_ms, w[0].fall_to_ms + kCrashAfterMs);
    EXPECT_EQ(w[1].rank, 2u);
    EXPECT_DOUBLE_EQ(w[1].fall_pct, -10);
    EXPECT_EQ(compact(w[1]).rfind(R"({"rank":2,"fallFromMs":)", 0), 0u);

    // The reference bar 24 hours before is missing: no candidate.
    auto gap = bars;
    gap.erase(gap.begin() + 14 * 24 - 24);
    auto g = crash_windows(gap, kHour, 5);
    ASSERT_FALSE(g.empty());
    EXPECT_NE(g[0].fall_pct, -30);

    // More than 5 % of a window's bars missing: skipped.
    auto holes = bars;
    // The ten hours removed begin 30 hours after the start of the 10 % fall, so that window drops
    // out and one is left.
    holes.erase(holes.begin() + 40 * 24 + 30, holes.begin() + 40 * 24 + 40);
    EXPECT_EQ(crash_windows(holes, kHour, 5).size(), 1u);
    EXPECT_TRUE(crash_windows({}, kHour, 5).empty());
    EXPECT_TRUE(crash_windows(bars, 0, 5).empty());
}

}  // namespace
