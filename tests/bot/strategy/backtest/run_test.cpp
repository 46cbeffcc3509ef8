/*
 * Checks a whole backtest run from raw candles to the finished result. Candles become sorted bars,
 * funding rates are then attached to them, and the run turns configuration and bars into rows,
 * totals and an equity curve. Single steps are checked against exact values, the year-long runs by
 * relations that must hold between the totals and the rows. The last tests cover the thinning of
 * the equity curve, which has to give the same samples whether done at once or as they arrive.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "bot/strategy/backtest/run.h"
#include "bot/strategy/manager/configs.h"
#include "bot/strategy/strategy_test_util.h"
#include "walk_bars.h"

using namespace vorlo;
using namespace vorlo::bot::strategy;
using namespace vorlo::bot::strategy::backtest;
using namespace vorlo::bot::strategy::testing;

namespace {

// Seven candles go in: two become bars, four are refused and one is a repeat. A refused candle
// does not take up its time, so the valid one at the same time still gets in. The order among
// equal times matters, because the first valid candle wins.
TEST(CandlesToBars, SortsKeepsFirstValidAndCountsRefused) {
    const uint64_t t = kJan2024;
    std::vector<Candle> in{
        {t + 2 * kHour, 10, 12, 9, 11},  // out of order
        {t, 0, 12, 9, 11},               // zero price: refused, counted
        {t, 10, 12, 9, 11},              // first valid at t
        {t, 50, 60, 40, 55},             // same time after a bar: skipped, not counted
        {t + kHour, 10, 9, 8, 9},        // high below open
        {t + kHour, 10, 12, 11, 11},     // low above open
        {t + 3 * kHour, 10, 12, 9, 11},  // ends after the latest close time
    };
    // The candle at t + 2 h ends exactly at the limit and is accepted. Both candles at t + 1 h are
    // invalid, and the hole they leave is not filled.
    auto out = candles_to_bars(in, kHour, t + 3 * kHour);
    ASSERT_EQ(out.bars.size(), 2u);
    EXPECT_EQ(out.bars[0].open_ms, t);
    EXPECT_EQ(out.bars[0].open, 10);
    EXPECT_EQ(out.bars[0].close_ms, t + kHour - 1);
    EXPECT_EQ(out.bars[1].open_ms, t + 2 * kHour);
    EXPECT_EQ(out.refused, 4u);
    // Bars start without funding; attach_funding adds it in a separate step.
    EXPECT_FALSE(out.bars[0].funding);
}

TEST(AttachFunding, SumsRatesFlagsFundingTimesAndHonoursTheCutoff) {
    const uint64_t eight = kJan2024 + 8 * kHour;  // 08:00 UTC
    // The bars open at 08:00, 09:00 and 16:00 UTC. The first and the last are at funding times, so
    // a missing rate there is flagged as unknown instead of being taken as zero.
    std::vector<model::Bar> bars{flat_bar(eight, 100), flat_bar(eight + kHour, 100),
                                 flat_bar(eight + 8 * kHour, 100)};
    auto none = bars;
    // A rate belongs to the bar whose time span contains it. The two rates come 5 and 9 ms after
    // 09:00, so both fall in the second bar and add up to 0.003.
    attach_funding(none, {{eight + kHour + 5, 0.001}, {eight + kHour + 9, 0.002}}, std::nullopt);
    EXPECT_TRUE(none[0].funding_unknown);   // 08:00 without a rate
    EXPECT_FALSE(none[1].funding_unknown);  // 09:00 is never a funding time
    EXPECT_DOUBLE_EQ(*none[1].funding, 0.003);
    EXPECT_TRUE(none[2].funding_unknown);

    auto cut = bars;
    // The cutoff is 10:00, so the rate given for 16:00 is ignored even though its bar exists.
    attach_funding(cut, {{eight, 0.001}, {eight + 8 * kHour, 0.002}}, eight + 2 * kHour);
    EXPECT_FALSE(cut[0].funding_unknown);
    EXPECT_DOUBLE_EQ(*cut[0].funding, 0.001);
    EXPECT_TRUE(cut[2].funding_unknown);  // past the cutoff: flagged, rate dropped
    EXPECT_FALSE(cut[2].funding);
}

TEST(RunWith, RefusesEmptyHistoryFirstThenBadBudgets) {
    auto cfg = dca_cfg();
    cfg.budget = 0;
    // The budget is bad here too, which shows that the empty history is checked first.
    EXPECT_EQ(run_with(cfg, std::vector<model::Bar>{}, std::nullopt).error(), "historyEmpty");
    for (double b : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
        cfg.budget = b;
        EXPECT_EQ(run_with(cfg, price_walk(3), std::nullopt).error(), "budgetInvalid") << b;
    }
}

// A cycle still open at the end has a row and counts in the total, but not among the closed cycles
// or the exits.
TEST(RunWith, OneBarOpensACycleThatTheEndCloses) {
    auto r = run_with(dca_cfg(), price_walk(1), std::nullopt);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->bars, 1u);
    EXPECT_EQ(r->first_bar_ms, kJan2024);
    EXPECT_EQ(r->last_bar_ms, kJan2024 + kHour - 1);
    EXPECT_EQ(r->closed_cycles, 0u);
    ASSERT_TRUE(r->open_at_end);
    EXPECT_EQ(r->open_at_end->exit, model::ExitReason::End);
    EXPECT_TRUE(r->open_at_end->open_at_end);
    ASSERT_EQ(r->cycles.size(), 1u);
    EXPECT_EQ(r->cycles.back(), *r->open_at_end);
    ASSERT_EQ(r->equity.size(), 1u);
    EXPECT_EQ(r->equity[0].ts, r->last_bar_ms);
    EXPECT_DOUBLE_EQ(r->equity[0].equity, 1000 + r->total_pnl_quote);
    EXPECT_TRUE(r->exits.empty());
    // The deepest safety order takes the open cycle into account; no closed cycle exists here to
    // supply it.
    EXPECT_EQ(r->deepest_so, std::optional<uint8_t>(r->open_at_end->so_filled));
    EXPECT_FALSE(r->grid_closing_fills);
}

// The aggregates hang together over a year of hourly bars, for both kinds.
TEST(RunWith, TotalsAgreeWithTheRowsOverAYear) {
    // Without the drawdown limit and the stop margin, those stops cannot end the grid run early,
    // and the duration limit makes it close cycles through the year.
    auto grid = grid_cfg();
    grid.max_drawdown_pct.reset();
    grid_of(grid).stop_margin_pct.reset();
    grid_of(grid).max_duration_min = 20'160;  // re-laid every 14 days
    for (const auto& cfg : {dca_cfg(), grid}) {
        const auto bars = price_walk(8760);
        auto r = run_with(cfg, bars, std::nullopt);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_GT(r->closed_cycles, 3u);
        uint32_t exits = 0;
        for (const auto& [k, n] : r->exits) exits += n;
        EXPECT_EQ(exits, r->closed_cycles);
        // Not an equality, which leaves room for closed cycles that count as neither a win nor a
        // loss.
        EXPECT_LE(r->wins + r->losses, r->closed_cycles);
        double closed = 0;
        for (const auto& c : r->cycles)
            if (!c.open_at_end) closed += c.pnl_quote;
        // A truncated list lacks some rows, so their sum would not have to match the total.
        if (!r->cycles_truncated) {
            EXPECT_NEAR(closed, r->closed_pnl_quote, 1e-6);
        }
        EXPECT_NEAR(r->total_pnl_quote, r->closed_pnl_quote + r->open_at_end_pnl_quote, 1e-9);
        // The budget is 1000, so dividing the quote amount by 10 gives the percentage.
        EXPECT_NEAR(r->total_pnl_pct, r->total_pnl_quote / 10, 1e-9);
        EXPECT_LE(r->max_drawdown_quote, 0);
        EXPECT_NEAR(r->max_drawdown_pct, r->max_drawdown_quote / 10, 1e-9);
        EXPECT_LE(r->worst_adverse_pct, 0);
        ASSERT_LE(r->equity.size(), kMaxEquitySamples);
        // Thinning must keep the first and the last sample, since the curve's end has to match the
        // total.
        EXPECT_EQ(r->equity.front().ts, bars.front().close_ms);
        EXPECT_EQ(r->equity.back().ts, bars.back().close_ms);
        EXPECT_NEAR(r->equity.back().equity, 1000 + r->total_pnl_quote, 1e-6);
        EXPECT_GT(r->utilisation_committed, 0);
        if (cfg.params.grid()) {
            EXPECT_FALSE(r->deepest_so);
            ASSERT_TRUE(r->grid_closing_fills);
            EXPECT_FALSE(r->cycles.front().so_filled);
        } else {
            EXPECT_FALSE(r->grid_closing_fills);
            ASSERT_TRUE(r->deepest_so);
            EXPECT_FALSE(r->cycles.front().grid_closing_fills);
        }
    }
}

// Equity that never falls below the budget has no drawdown; one dip below
// the starting peak is measured from the budget and until regained.
TEST(RunWith, DrawdownIsMeasuredFromTheRunningPeak) {
    auto cfg = dca_cfg();
    cfg.max_drawdown_pct.reset();
    // The highest price on the path is 104, far below the roughly 150 that a 50 % target needs
    // from an entry at 100.
    dca_of(cfg).tp_pct = 50;  // nothing closes
    std::vector<model::Bar> bars;
    const double path[] = {100, 101, 103, 99, 104, 104};
    for (size_t i = 0; i < std::size(path); ++i)
        bars.push_back(flat_bar(kJan2024 + i * kHour, path[i]));
    auto r = run_with(cfg, bars, std::nullopt);
    ASSERT_TRUE(r.ok());
    // The base order buys at 100; equity moves with the price from there.
    EXPECT_LT(r->max_drawdown_quote, 0);
    // The peak is at the third bar and is regained at the fifth, two hours later. The time runs
    // from the peak itself, not from the first sample below it.
    EXPECT_EQ(r->longest_underwater_ms, 2 * kHour);  // the 103 peak until 104
}

TEST(ThinEquity, KeepsAllUpTo500AndBucketExtremesAbove) {
    std::vector<EquitySample> s;
    for (uint64_t i = 0; i < 500; ++i) s.push_back({i, double(i % 7)});
    EXPECT_EQ(thin_equity(s), s);
    // The 501st sample is the first that causes thinning. The other values lie from 0 to 6, so the
    // -50 is the minimum of its bucket.
    s.push_back({500, 3});
    s[250].equity = -50;  // a deep dip inside a bucket survives
    auto t = thin_equity(s);
    EXPECT_LE(t.size(), 336u);
    EXPECT_EQ(t.front(), s.front());
    EXPECT_EQ(t.back(), s.back());
    EXPECT_NE(std::find(t.begin(), t.end(), s[250]), t.end());
    EXPECT_TRUE(std::is_sorted(t.begin(), t.end(),
                               [](const auto& a, const auto& b) { return a.ts < b.ts; }));
}

// Thinning as the samples come keeps exactly what thinning the whole list
// keeps: the lengths around the bucket edges, ties, a NaN and long runs.
TEST(ThinEquity, AsTheSamplesComeKeepsTheSameSamples) {
    std::mt19937_64 rng(5);
    // Ten whole levels make ties within a bucket common. Each sample has its own timestamp, so the
    // comparison shows which of two equal samples was kept.
    std::uniform_int_distribution<int> level(0, 9);
    for (size_t m : {0,   1,   2,   3,   250, 499, 500, 501,  502,  747,
                     748, 749, 750, 751, 997, 998, 999, 1000, 4321, 100'000}) {
        std::vector<EquitySample> s;
        for (size_t i = 0; i < m; ++i) s.push_back({i * 60'000, double(level(rng))});
        if (m > 600) s[m / 3].equity = std::nan("");
        // The thinner is told the number of samples up front, before any of them arrives.
        EquityThinner thin(m);
        for (const auto& x : s) thin.add(x);
        const auto got = thin.take();
        const auto want = thin_equity(s);
        ASSERT_EQ(got.size(), want.size()) << m << " samples";
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(got[i].ts, want[i].ts) << m << " samples, #" << i;
            // NaN is not equal to itself, so it is compared by kind; a plain comparison would fail
            // on identical samples.
            EXPECT_EQ(std::isnan(got[i].equity), std::isnan(want[i].equity));
            if (!std::isnan(want[i].equity)) {
                EXPECT_EQ(got[i].equity, want[i].equity);
            }
        }
    }
}

}  // namespace
