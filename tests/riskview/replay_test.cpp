// Crash replay paths: coverage, re-basing to the mark, BTC bent by the beta.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "riskview/replay.h"

namespace vorlo::riskview::testing {
namespace {

constexpr uint64_t kStart = 1'760'054'400'000;  // 2025-10-10T00:00:00Z
constexpr uint64_t kEnd = kStart + 48 * kHourMs;
constexpr uint64_t kNowHour = 1'800'000'000'000 / kHourMs * kHourMs;

std::vector<Bar> hours(size_t n, uint64_t from = kStart, double price = 100) {
    std::vector<Bar> out;
    for (size_t i = 0; i < n; ++i)
        out.push_back(hour_bar(from + i * kHourMs, price, price, price, price));
    return out;
}

TEST(Replay, CoverageNeedsNinetyFivePercentFromTheStart) {
    EXPECT_FALSE(replay::covers(hours(45), kStart, kEnd));
    EXPECT_TRUE(replay::covers(hours(46), kStart, kEnd));
    EXPECT_FALSE(replay::covers(hours(46, kStart + 2 * kHourMs), kStart, kEnd));
    EXPECT_TRUE(replay::covers(hours(46, kStart + kHourMs), kStart, kEnd));
    auto bad = hours(48);
    bad[3].low = 0;
    EXPECT_FALSE(replay::covers(bad, kStart, kEnd));
}

TEST(Replay, PathsStartAtTheMarkAndTheCurrentHour) {
    const auto btc = bars_from_closes(kStart, {200, 150, 100});
    auto coin = bars_from_closes(kStart, {10, 5, 8});
    auto h = replay::path_for(coin, btc, std::nullopt, 50, kNowHour);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->basis, "history");
    EXPECT_EQ(h->bars[0].open_ms, kNowHour);
    EXPECT_EQ(h->bars[2].open_ms, kNowHour + 2 * kHourMs);
    EXPECT_EQ(h->bars[0].open, 50);
    EXPECT_EQ(h->bars[1].close, 25);
    EXPECT_EQ(h->bars[2].close, 40);

    const beta::BetaInfo b{.beta = 3, .raw = 3, .r2 = 1, .samples = 300};
    auto via = replay::path_for(std::nullopt, btc, b, 50, kNowHour);
    ASSERT_TRUE(via);
    EXPECT_EQ(via->basis, "beta");
    EXPECT_NEAR(via->bars[1].close, 0.25 * 50, 1e-9);  // −25 % × 3
    EXPECT_NEAR(via->bars[2].close, 0.01 * 50, 1e-9);  // −50 % × 3, floored
    EXPECT_FALSE(replay::path_for(std::nullopt, btc, std::nullopt, 50, kNowHour));
}

TEST(Replay, BooksCountEstimatedAndExcluded) {
    SimpleRules rules;
    auto a = exposure_of(position(Direction::Long, 100, 0, 0, 100, 1), 100);
    a.symbol = "AAAUSDT";
    auto b = exposure_of(position(Direction::Long, 100, 0, 0, 100, 1), 100);
    b.symbol = "BBBUSDT";
    auto c = exposure_of(position(Direction::Long, 100, 0, 0, 100, 1), 100);
    c.symbol = "CCCUSDT";
    const auto btc = bars_from_closes(kStart, {100, 90});
    const beta::BetaInfo one{.beta = 1, .raw = 1, .r2 = 1, .samples = 300};
    replay::CoinPaths paths;
    paths[{MarketKind::Futures, "AAAUSDT"}] = bars_from_closes(kStart, {10, 5});
    paths[{MarketKind::Futures, "BBBUSDT"}] = std::nullopt;
    auto r = replay::replay_book({{&a, std::nullopt}, {&b, one}, {&c, std::nullopt}}, btc, paths,
                                 kNowHour, rules);
    EXPECT_EQ(r.included, 2u);
    EXPECT_EQ(r.excluded, 1u);
    EXPECT_EQ(r.estimated, 1u);
    EXPECT_NEAR(r.pnl, -50 - 10, 1e-9);
    EXPECT_NEAR(*r.pct_of_capital, -60.0 / 300 * 100, 1e-9);
    ASSERT_EQ(r.top.size(), 2u);
    EXPECT_EQ(r.top[0].basis, "history");
    EXPECT_EQ(r.top[1].basis, "beta");
}

}  // namespace
}  // namespace vorlo::riskview::testing
