// The BTC daily trend: the confirmed side on fixtures of daily bars, and the
// cache and failure hold against the fake Binance spot klines.
#include <gtest/gtest.h>

#include <vector>

#include "app/market_trend.h"
#include "fakes/fake_binance.h"
#include "fakes/fake_clock.h"

namespace vorlo::app::market_trend {
namespace {

constexpr uint64_t kDay = 86'400'000;
constexpr uint64_t kT0 = 1'600'000'000'000 - 1'600'000'000'000 % kDay;

std::vector<binance::Kline> bars_of(const std::vector<double>& closes) {
    std::vector<binance::Kline> out;
    for (size_t i = 0; i < closes.size(); ++i) {
        const uint64_t open = kT0 + i * kDay;
        out.push_back({open, closes[i], closes[i], closes[i], closes[i], open + kDay - 1});
    }
    return out;
}

uint64_t close_of(size_t i) {
    return kT0 + (i + 1) * kDay - 1;
}

TEST(ConfirmedTrend, FiftyBarsGiveOneAverage) {
    std::vector<double> closes(50, 100);
    closes[49] = 150;
    const uint64_t now = close_of(49) + 1 + 3 * kDay + 5;
    auto t = confirmed_trend(bars_of(closes), now);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->state, "up");
    EXPECT_EQ(t->since_ms, close_of(49) + 1);
    EXPECT_EQ(t->days, 3u);
    EXPECT_EQ(t->close, 150);
    EXPECT_EQ(t->sma50, 101);
    EXPECT_NEAR(t->gap_pct, (150.0 / 101 - 1) * 100, 1e-9);
    ASSERT_TRUE(t->change30d_pct);
    EXPECT_NEAR(*t->change30d_pct, 50, 1e-9);
    EXPECT_EQ(t->checked_at_ms, now);
    EXPECT_FALSE(confirmed_trend(bars_of(std::vector<double>(49, 100)), now));
}

TEST(ConfirmedTrend, CloseOnTheAverageIsDown) {
    auto t = confirmed_trend(bars_of(std::vector<double>(50, 100)), close_of(49));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->state, "down");
    EXPECT_EQ(t->days, 0u);
}

TEST(ConfirmedTrend, OneBarAcrossNeverFlipsTwoDo) {
    std::vector<double> closes(50, 100);
    closes[49] = 90;                                                      // down confirmed at 49
    for (int i = 0; i < 6; ++i) closes.push_back(i % 2 == 0 ? 130 : 80);  // alternating
    auto t = confirmed_trend(bars_of(closes), close_of(closes.size() - 1) + 1);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->state, "down");
    EXPECT_EQ(t->since_ms, close_of(49) + 1);
    closes.push_back(200);
    closes.push_back(210);
    t = confirmed_trend(bars_of(closes), close_of(closes.size() - 1) + 1);
    EXPECT_EQ(t->state, "up");
    EXPECT_EQ(t->since_ms, close_of(closes.size() - 1) + 1);
}

TEST(ConfirmedTrend, ChangeIsNullWhenTheEarlierCloseIsZero) {
    std::vector<double> closes(50, 100);
    closes[19] = 0;  // n - 31 for n = 50
    auto t = confirmed_trend(bars_of(closes), close_of(49) + 1);
    ASSERT_TRUE(t);
    EXPECT_FALSE(t->change30d_pct);
    EXPECT_EQ(Json(*t)["change30dPct"], nullptr);
}

class TrendTest : public ::testing::Test {
  protected:
    TrendTest() {
        for (size_t i = 0; i < 60; ++i)
            exchange.add_kline(false, "BTCUSDT", kT0 + i * kDay, 100, 100, 100, 100.0 + i, kDay);
        clock.set_now(static_cast<int64_t>(kT0 + 59 * kDay + kDay / 2));  // bar 59 still open
    }
    TrendState& state() {
        if (!trend)
            trend = std::make_unique<TrendState>(
                TrendOptions{.spot_base = exchange.base_url(), .clock = clock, .transport = &http});
        return *trend;
    }
    size_t requests() { return exchange.http().count("GET", "/api/v3/klines"); }

    fakes::FakeClock clock;
    fakes::FakeBinance exchange{clock};
    http::Client http{http::ClientOptions{.total_timeout = std::chrono::seconds(5)}};
    std::unique_ptr<TrendState> trend;
};

TEST_F(TrendTest, FetchesLeavesTheOpenBarOutAndCaches) {
    EXPECT_EQ(state().cached_up(clock.now_ms()), CachedUp::Unknown);
    auto t = state().market_trend();
    ASSERT_TRUE(t.ok()) << t.error();
    EXPECT_EQ(t->state, "up");
    EXPECT_EQ(t->close, 158);  // bar 58: the open bar 59 is not used
    auto sent = exchange.http().requests("GET", "/api/v3/klines");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].query, "symbol=BTCUSDT&interval=1d&limit=420");
    clock.advance(899'999);
    ASSERT_TRUE(state().market_trend().ok());
    EXPECT_EQ(requests(), 1u);
    clock.advance(1);
    ASSERT_TRUE(state().market_trend().ok());
    EXPECT_EQ(requests(), 2u);
    const uint64_t checked = state().market_trend()->checked_at_ms;
    EXPECT_EQ(state().cached_up(checked + kDay), CachedUp::Up);
    EXPECT_EQ(state().cached_up(checked + kDay + 1), CachedUp::Unknown);
}

TEST_F(TrendTest, FailureHoldsBackRequestsFiveMinutes) {
    exchange.refuse_next("GET", "/api/v3/klines", 429,
                         R"({"code":-1003,"msg":"Too many requests"})");
    EXPECT_EQ(state().market_trend().error(), "trendUnavailable");
    clock.advance(299'999);
    EXPECT_EQ(state().market_trend().error(), "trendUnavailable");
    EXPECT_EQ(requests(), 1u);
    clock.advance(1);
    ASSERT_TRUE(state().market_trend().ok());
    EXPECT_EQ(requests(), 2u);
    // An expired trend is not served when the next fetch fails.
    clock.advance(900'000);
    exchange.malformed_next("GET", "/api/v3/klines");
    EXPECT_EQ(state().market_trend().error(), "trendUnavailable");
    EXPECT_EQ(state().cached_up(clock.now_ms()), CachedUp::Up);
}

TEST_F(TrendTest, TooFewOrBadBarsAreUnavailable) {
    fakes::FakeBinance few{clock};
    for (size_t i = 0; i < 50; ++i)
        few.add_kline(false, "BTCUSDT", kT0 + i * kDay, 1, 1, 1, 100, kDay);
    // 50 bars, but the last is still open: 49 closed.
    clock.set_now(static_cast<int64_t>(kT0 + 49 * kDay + 1));
    TrendState s(TrendOptions{.spot_base = few.base_url(), .clock = clock, .transport = &http});
    EXPECT_EQ(s.market_trend().error(), "trendUnavailable");
    fakes::FakeBinance zero{clock};
    for (size_t i = 0; i < 60; ++i)
        zero.add_kline(false, "BTCUSDT", kT0 + i * kDay, 1, 1, 1, i == 30 ? 0 : 100, kDay);
    clock.set_now(static_cast<int64_t>(kT0 + 61 * kDay));
    TrendState z(TrendOptions{.spot_base = zero.base_url(), .clock = clock, .transport = &http});
    EXPECT_EQ(z.market_trend().error(), "trendUnavailable");
}

}  // namespace
}  // namespace vorlo::app::market_trend
