// The fixed limits of each level and the daily loss limit in force.
#include <gtest/gtest.h>

#include <cmath>

#include "risk/model.h"

namespace vorlo::risk::model {
namespace {

TEST(RiskLimits, EachLevelHasItsRow) {
    struct Row {
        RiskLevel level;
        unsigned lev, pos;
        double cap, fr, depth;
    };
    const Row rows[] = {{RiskLevel::Cautious, 2, 3, 2.0, 0.05, 5.0},
                        {RiskLevel::Calm, 3, 5, 4.0, 0.05, 5.0},
                        {RiskLevel::Balanced, 5, 8, 6.0, 0.1, 10.0},
                        {RiskLevel::Ambitious, 10, 12, 10.0, 0.1, 10.0},
                        {RiskLevel::Greedy, 20, 20, 15.0, 0.15, 20.0}};
    for (const auto& r : rows) {
        const auto l = limits_for(r.level);
        SCOPED_TRACE(std::string(text(r.level)));
        EXPECT_EQ(l.level, r.level);
        EXPECT_EQ(l.max_leverage, r.lev);
        EXPECT_EQ(l.max_concurrent_positions, r.pos);
        EXPECT_EQ(l.max_capital_pct, r.cap);
        EXPECT_EQ(l.daily_loss_limit_pct, r.cap);
        EXPECT_EQ(l.fr_threshold_pct, r.fr);
        EXPECT_EQ(l.max_depth_share_pct, r.depth);
    }
}

TEST(RiskLimits, TheOverrideOnlyEverLowersTheDailyLimit) {
    struct Case {
        std::optional<double> o;
        double want;
    };
    const Case cases[] = {{std::nullopt, 6.0}, {3.0, 3.0},  {9.0, 6.0},
                          {0.0, 6.0},          {-2.0, 6.0}, {NAN, 6.0}};
    for (const auto& c : cases)
        EXPECT_EQ(effective_daily_loss_pct(RiskLevel::Balanced, c.o), c.want);
}

TEST(RiskLimits, JsonKeepsTheKeyOrder) {
    EXPECT_EQ(Json(limits_for(RiskLevel::Balanced)).dump(),
              R"({"level":"balanced","maxLeverage":5,"maxConcurrentPositions":8,)"
              R"("maxCapitalPct":6.0,"dailyLossLimitPct":6.0,"frThresholdPct":0.1,)"
              R"("maxDepthSharePct":10.0})");
}

TEST(RiskLimits, LevelTextsAreReadExactly) {
    for (const char* bad : {R"("Balanced")", R"("medium")"}) {
        auto r = json::read_text<RiskLevel>(bad);
        ASSERT_FALSE(r.ok()) << bad;
        EXPECT_NE(r.error().find("unknown variant"), std::string::npos) << r.error();
    }
    EXPECT_EQ(*json::read_text<RiskLevel>(R"("greedy")"), RiskLevel::Greedy);
}

}  // namespace
}  // namespace vorlo::risk::model

#include "lib/bot_limits.h"
#include "lib/engine_limits.h"

namespace vorlo::risk {
namespace {

TEST(EngineLimits, TheEngineReadsTheConfiguredLevelAndTheDefaultsBeforeTheLoad) {
    const RiskManager* loaded = nullptr;
    EngineLimits limits([&] { return loaded; });
    EXPECT_EQ(limits.limits().max_leverage, 2);
    RiskManager m(model::RiskConfig{.level = model::RiskLevel::Ambitious,
                                    .balance = 5000,
                                    .close_on_stop = false,
                                    .daily_loss_override_pct = 4.0});
    loaded = &m;
    const auto l = limits.limits();
    EXPECT_EQ(l.max_leverage, 10);
    EXPECT_EQ(l.max_concurrent_positions, 12);
    EXPECT_EQ(l.max_depth_share_pct, 10.0);
    EXPECT_EQ(limits.balance(), 5000.0);
    EXPECT_EQ(limits.effective_daily_loss_pct(), 4.0);
    EXPECT_FALSE(limits.close_on_stop());
}

// The bot manager's own defaults set no capital cap; the risk settings'
// defaults do (2 % of 1000).
TEST(BotLimits, TheBotManagerGetsTheLevelsLeverageAndCapitalCap) {
    const RiskManager* loaded = nullptr;
    BotLimits limits([&] { return loaded; });
    EXPECT_EQ(limits.max_leverage(), 2);
    EXPECT_EQ(limits.max_capital_quote(), 20.0);
    RiskManager m(model::RiskConfig{.level = model::RiskLevel::Greedy, .balance = 2000});
    loaded = &m;
    EXPECT_EQ(limits.max_leverage(), 20);
    EXPECT_EQ(limits.max_capital_quote(), 300.0);
}

}  // namespace
}  // namespace vorlo::risk
