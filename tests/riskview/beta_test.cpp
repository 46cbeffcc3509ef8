// The BTC beta from paired hourly log returns, on 720 hourly bars.
#include <gtest/gtest.h>

#include <cmath>

#include "fixtures.h"
#include "riskview/beta.h"

namespace vorlo::riskview::testing {
namespace {

constexpr uint64_t kStart = 1'700'000'000'000 / kHourMs * kHourMs;

// 720 hourly BTC closes with deterministic moves of up to ±1 %.
std::vector<double> btc_closes(size_t n = 720) {
    std::vector<double> c{40000};
    uint32_t x = 12345;
    while (c.size() < n) {
        x = x * 1103515245u + 12345u;
        const double r = (static_cast<double>((x >> 8) % 2001) - 1000.0) / 100000.0;
        c.push_back(c.back() * std::exp(r));
    }
    return c;
}

// A coin whose log return is k times BTC's every hour.
std::vector<double> follower(const std::vector<double>& btc, double k) {
    std::vector<double> c;
    for (double b : btc) c.push_back(100 * std::exp(k * std::log(b / btc[0])));
    return c;
}

TEST(Beta, SlopeAndFitOfACoinThatFollowsBtc) {
    const auto btc = bars_from_closes(kStart, btc_closes());
    struct Case {
        double k, beta, raw, r2;
        bool clamped;
    };
    for (const Case& c : {Case{1, 1, 1, 1, false}, Case{2, 2, 2, 1, false},
                          Case{-1, 0, -1, 1, true}, Case{4.2, 3, 4.2, 1, true}}) {
        SCOPED_TRACE(c.k);
        auto b = beta::estimate(bars_from_closes(kStart, follower(btc_closes(), c.k)), btc);
        ASSERT_TRUE(b);
        EXPECT_NEAR(b->beta, c.beta, 1e-9);
        EXPECT_NEAR(b->raw, c.raw, 1e-9);
        EXPECT_NEAR(b->r2, c.r2, 1e-9);
        EXPECT_EQ(b->clamped, c.clamped);
        EXPECT_EQ(b->samples, 719u);
    }
}

TEST(Beta, AFlatCoinHasBetaZeroAndNoFit) {
    const auto btc = bars_from_closes(kStart, btc_closes());
    auto b = beta::estimate(bars_from_closes(kStart, std::vector<double>(720, 5.0)), btc);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->beta, 0);
    EXPECT_EQ(b->r2, 0);
    EXPECT_FALSE(b->clamped);
}

TEST(Beta, NeedsTwoHundredFortyPairs) {
    const auto closes = btc_closes(241);
    const auto btc = bars_from_closes(kStart, closes);
    auto coin = bars_from_closes(kStart, follower(closes, 2));
    EXPECT_EQ(beta::estimate(coin, btc)->samples, 240u);
    coin.pop_back();
    EXPECT_FALSE(beta::estimate(coin, btc));
    // A flat BTC gives nothing either.
    EXPECT_FALSE(beta::estimate(btc, bars_from_closes(kStart, std::vector<double>(720, 1.0))));
}

TEST(Beta, GapsAndBadClosesLeaveNoReturnAcrossThem) {
    const auto closes = btc_closes();
    const auto btc = bars_from_closes(kStart, closes);
    auto coin = bars_from_closes(kStart, follower(closes, 2));
    coin.erase(coin.begin() + 100);  // a missing hour: no return for it nor the next
    coin[200].close = 0;             // no return on either side of it
    auto b = beta::estimate(coin, btc);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->samples, 719u - 2 - 2);
    EXPECT_NEAR(b->beta, 2, 1e-9);
}

TEST(Beta, JsonKeysInOrder) {
    EXPECT_EQ(Json(beta::unit()).dump(),
              R"({"beta":1.0,"raw":1.0,"r2":1.0,"samples":0,"clamped":false})");
}

}  // namespace
}  // namespace vorlo::riskview::testing
