// The stress books: scenario bars, sums, concentration and check levels.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "riskview/stress.h"

namespace vorlo::riskview::testing {
namespace {

constexpr uint64_t kHour = 1'700'000'000'000 / kHourMs * kHourMs;

TEST(Stress, ShockBarsFollowTheBetaAndNeverFallBelowOnePercent) {
    struct Case {
        double beta, move, close;
    };
    for (const Case& c : {Case{2, -30, 40}, Case{2, 10, 120}, Case{3, -30, 10}, Case{3, -50, 1},
                          Case{0, -20, 100}}) {
        const Bar b = stress::shock_bar(kHour, 100, c.beta, c.move);
        EXPECT_NEAR(b.close, c.close, 1e-9);
        EXPECT_EQ(b.open, 100);
        EXPECT_EQ(b.high, std::max(100.0, b.close));
        EXPECT_EQ(b.low, std::min(100.0, b.close));
        EXPECT_EQ(b.close_ms, kHour + 3'599'999);
    }
}

TEST(Stress, AnEmptyBookHasFourEmptyScenariosAndNoChecks) {
    SimpleRules rules;
    auto b = stress::book_stress({}, false, {}, kHour, rules);
    EXPECT_EQ(
        Json(b).dump(),
        R"({"live":false,"exposures":0,"capital":0.0,"scenarios":[)"
        R"({"btcMovePct":-10.0,"book":{"pnl":0.0,"pctOfCapital":null,"btcSharePct":null,"top":[],"included":0,"excluded":0,"estimated":0}},)"
        R"({"btcMovePct":-20.0,"book":{"pnl":0.0,"pctOfCapital":null,"btcSharePct":null,"top":[],"included":0,"excluded":0,"estimated":0}},)"
        R"({"btcMovePct":-30.0,"book":{"pnl":0.0,"pctOfCapital":null,"btcSharePct":null,"top":[],"included":0,"excluded":0,"estimated":0}},)"
        R"({"btcMovePct":10.0,"book":{"pnl":0.0,"pctOfCapital":null,"btcSharePct":null,"top":[],"included":0,"excluded":0,"estimated":0}}],)"
        R"("concentration":{"sameDirectionPct":null,"dominant":null,"topCoin":null,)"
        R"("topCoinPct":null,"avgBeta":null,"withBeta":0},"checks":[]})");
}

TEST(Stress, WithoutABetaOnlyTheStressCheckIsUnavailable) {
    SimpleRules rules;
    auto e = exposure_of(position(Direction::Long, 100, 50, 200, 100, 1), 100);
    auto b = stress::book_stress({{&e, std::nullopt}}, false, {}, kHour, rules);
    for (const auto& s : b.scenarios) {
        EXPECT_EQ(s.book.included, 0u);
        EXPECT_EQ(s.book.excluded, 1u);
        EXPECT_FALSE(s.book.pct_of_capital);
    }
    ASSERT_EQ(b.checks.size(), 3u);
    EXPECT_EQ(b.checks[0].level, stress::Level::Danger);  // 100 % long
    EXPECT_EQ(b.checks[1].value, 100.0);
    EXPECT_EQ(b.checks[2].level, stress::Level::Unavailable);
}

TEST(Stress, ConcentrationAndLevels) {
    SimpleRules rules;
    auto a = exposure_of(position(Direction::Long, 100, 1, 1000, 100, 1), 100);
    a.symbol = "BTCUSDT";
    auto b = exposure_of(position(Direction::Short, 100, 1000, 1, 100, 1), 100);
    b.symbol = "ETHUSDT";
    const beta::BetaInfo one{.beta = 1, .raw = 1, .r2 = 0.5, .samples = 300};
    auto book = stress::book_stress(
        {{&a, one}, {&b, one}}, true,
        {.same_direction_pct = 62.5, .single_coin_pct = 50, .stress20_pct = 25}, kHour, rules);
    const auto& c = book.concentration;
    EXPECT_EQ(c.same_direction_pct, 50.0);
    EXPECT_EQ(c.dominant, exposure::Dir::Long);  // a tie is long
    EXPECT_EQ(c.top_coin, "BTC");                // a tie goes to the first name
    EXPECT_EQ(c.avg_beta, 1.0);
    EXPECT_EQ(c.with_beta, 2u);
    EXPECT_EQ(book.checks[0].level, stress::Level::Warn);  // exactly 0.8 × 62.5
    EXPECT_EQ(book.checks[1].level, stress::Level::Warn);  // equal to the threshold
    // −20 %: the long loses 20, the short wins 20.
    EXPECT_EQ(book.scenarios[1].book.pnl, 0);
    EXPECT_EQ(book.checks[2].value, 0.0);
    EXPECT_EQ(book.checks[2].level, stress::Level::Ok);
    EXPECT_EQ(book.scenarios[1].book.btc_share_pct, 50.0);
    ASSERT_EQ(book.scenarios[1].book.top.size(), 1u);
    EXPECT_EQ(book.scenarios[1].book.top[0].symbol, "BTCUSDT");
}

TEST(Stress, CoinNames) {
    EXPECT_EQ(stress::coin_of("BTCUSDT"), "BTC");
    EXPECT_EQ(stress::coin_of("ETHBTC"), "ETHBTC");
    EXPECT_EQ(stress::coin_of("USDT"), "USDT");
}

TEST(Stress, TopKeepsTheFiveLargestLossesInOrder) {
    std::vector<stress::Row> rows;
    for (double pnl : {-1.0, 3.0, -6.0, -2.0, -5.0, -4.0, -3.0})
        rows.push_back({stress::Contribution{.id = std::to_string(pnl), .pnl = pnl}, std::nullopt});
    auto r = stress::aggregate(rows, 0, 100);
    ASSERT_EQ(r.top.size(), 5u);
    std::vector<double> got;
    for (const auto& c : r.top) got.push_back(c.pnl);
    EXPECT_EQ(got, (std::vector<double>{-6, -5, -4, -3, -2}));
    EXPECT_EQ(r.included, 7u);
    EXPECT_EQ(r.btc_share_pct, 0.0);
    auto wins = stress::aggregate({{stress::Contribution{.pnl = 1}, 1.0}}, 0, 100);
    EXPECT_FALSE(wins.btc_share_pct);
    EXPECT_TRUE(wins.top.empty());
}

}  // namespace
}  // namespace vorlo::riskview::testing
