// The alert watch: one line when a check enters danger, re-armed only below
// 0.9 × the threshold; the texts of the lines.
#include <gtest/gtest.h>

#include "riskview/alerts.h"

namespace vorlo::riskview::testing {
namespace {

using stress::Check;
using stress::CheckKey;
using stress::Level;

std::vector<Check> one(std::optional<double> value, Level level, double threshold = 80) {
    return {Check{
        .key = CheckKey::SameDirection, .value = value, .threshold = threshold, .level = level}};
}

TEST(Alerts, EntersDangerOnceAndReArmsOnlyClearlyBelow) {
    alerts::AlertMap map;
    struct Step {
        std::optional<double> value;
        Level level;
        uint64_t now;
        bool fires;
        std::optional<uint64_t> since;
    };
    const Step steps[] = {
        {85, Level::Danger, 1, true, 1},
        {90, Level::Danger, 2, false, 1},
        {75, Level::Warn, 3, false, std::nullopt},  // 75 ≥ 72: still armed off
        {85, Level::Danger, 4, false, 1},
        {std::nullopt, Level::Unavailable, 5, false, std::nullopt},
        {71, Level::Ok, 6, false, std::nullopt},  // below 72: re-armed
        {85, Level::Danger, 7, true, 7},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.now);
        auto checks = one(s.value, s.level);
        auto fired = map.apply(false, checks, s.now);
        EXPECT_EQ(fired.size(), s.fires ? 1u : 0u);
        EXPECT_EQ(checks[0].since_ms, s.since);
    }
}

TEST(Alerts, BooksAreWatchedApartAndAnEmptyBookClearsItsOwn) {
    alerts::AlertMap map;
    auto paper = one(85, Level::Danger);
    auto live = one(85, Level::Danger);
    EXPECT_EQ(map.apply(false, paper, 1).size(), 1u);
    EXPECT_EQ(map.apply(true, live, 1).size(), 1u);
    std::vector<Check> none;
    EXPECT_TRUE(map.apply(false, none, 2).empty());
    EXPECT_EQ(map.size(), 1u);
    paper = one(85, Level::Danger);
    EXPECT_EQ(map.apply(false, paper, 3).size(), 1u);
}

TEST(Alerts, LineTexts) {
    Check same{.key = CheckKey::SameDirection, .value = 91.4, .threshold = 80};
    EXPECT_EQ(alerts::line(same, std::nullopt, "long", std::nullopt),
              "Portfolio risk: 91% of the capital in bots is long (threshold 80%).");
    EXPECT_EQ(alerts::line(same, std::nullopt, std::nullopt, std::nullopt),
              "Portfolio risk: 91% of the capital in bots is on one side (threshold 80%).");
    Check coin{.key = CheckKey::SingleCoin, .value = 55, .threshold = 40};
    EXPECT_EQ(alerts::line(coin, "SOL", std::nullopt, std::nullopt),
              "Portfolio risk: SOL holds 55% of the capital in bots (threshold 40%).");
    EXPECT_EQ(alerts::line(coin, std::nullopt, std::nullopt, std::nullopt),
              "Portfolio risk: one coin holds 55% of the capital in bots (threshold 40%).");
    Check st{.key = CheckKey::Stress20, .value = 30.27, .threshold = 25};
    EXPECT_EQ(alerts::line(st, std::nullopt, std::nullopt, 1234.567),
              "Portfolio risk: BTC -20% would lose 1234.57 USDT, 30.3% of the capital in bots "
              "(threshold 25%).");
    EXPECT_EQ(alerts::line(st, std::nullopt, std::nullopt, std::nullopt),
              "Portfolio risk: BTC -20% would lose 30.3% of the capital in bots (threshold 25%).");
}

}  // namespace
}  // namespace vorlo::riskview::testing
