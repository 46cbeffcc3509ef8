/*
 * Pins the amounts a user agrees to before live trading and the two checks made against them
 * later. signal_terms and strategy_terms work out the figures, confirmed compares a typed amount
 * with the margin at risk, and same_terms compares whole armed terms with fresh ones. A refusal
 * over changed terms carries the margin at risk after a bar, with two decimals.
 */
#include <gtest/gtest.h>

#include <limits>

#include "bot/manager/live_terms.h"
#include "fixture.h"

namespace vorlo::bot::testing {
namespace {

BotConfig with(BotKind kind, double capital, uint8_t positions, uint8_t leverage) {
    BotConfig c = BotConfig::new_default(kind, "binance");
    c.capital = capital;
    c.max_positions = positions;
    c.leverage = leverage;
    return c;
}

TEST(LiveTermsTest, SignalTermsFromConfigurationAndRiskLevel) {
    // The budget replaces capital times positions here: the margin is 100, not 20 * 4 = 80. The
    // notional is the smaller of 100 * 5 = 500 and the size limit; with a limit of 300 the margin
    // per position becomes 300 / 5 = 60.
    auto tv = with(BotKind::TradingView, 20, 4, 5);
    tv.tv->budget_usdt = 100;
    tv.tv->max_size_usdt = 1000;
    auto tv300 = tv;
    tv300.tv->max_size_usdt = 300;
    auto pine_bare = with(BotKind::Pine, 10, 2, 2);
    pine_bare.pine.reset();
    struct Case {
        const char* name;
        BotConfig config;
        uint8_t risk_max;
        double margin, notional, per_position;
        uint8_t leverage;
    };
    // Outside TradingView the margin covers all positions while the notional covers one: spot at
    // 40 with 2 positions gives 80 and 40. Rounding comes last: 33.333 * 3 is 99.999 and reads
    // 100, where rounding first would give 99.99.
    const std::vector<Case> cases = {
        {"tradingview by budget", tv, 10, 100, 500, 100, 5},
        {"tradingview capped by size", tv300, 10, 100, 300, 60, 5},
        {"spot trades at 1", with(BotKind::Spot, 40, 2, 3), 10, 80, 40, 40, 1},
        {"leverage capped by the risk level", with(BotKind::Futures, 10, 1, 20), 3, 10, 30, 10, 3},
        {"leverage 0 reads 1", with(BotKind::Futures, 10, 1, 0), 3, 10, 10, 10, 1},
        {"rounded to cents", with(BotKind::Futures, 33.333, 3, 3), 10, 100, 100, 33.33, 3},
        {"pine without settings", pine_bare, 10, 20, 20, 10, 2},
    };
    for (const auto& c : cases) {
        auto t = signal_terms(c.config, c.risk_max);
        EXPECT_EQ(t.venue, "binance") << c.name;
        EXPECT_DOUBLE_EQ(t.margin_at_risk_usdt, c.margin) << c.name;
        EXPECT_DOUBLE_EQ(t.max_notional_usdt, c.notional) << c.name;
        EXPECT_DOUBLE_EQ(t.max_position_margin_usdt, c.per_position) << c.name;
        EXPECT_EQ(t.leverage, c.leverage) << c.name;
        EXPECT_EQ(t.positions, c.config.max_positions) << c.name;
        EXPECT_EQ(t.pilot_count, 3u) << c.name;
        EXPECT_EQ(t.pilot_notional_usdt, 50) << c.name;
    }
}

TEST(LiveTermsTest, StrategyTermsAndThePageForm) {
    // A leverage of 0 reads 1 here as well, so the notional equals the capital of 250.
    auto t = strategy_terms(250, 0, "okx");
    Json j;
    to_json(j, t);
    // Compares the exact text, so key names, key order and the ".0" on whole amounts are all
    // fixed.
    EXPECT_EQ(j.dump(),
              R"({"venue":"okx","marginAtRiskUsdt":250.0,"maxNotionalUsdt":250.0,)"
              R"("maxPositionMarginUsdt":250.0,"leverage":1,"positions":1,"pilotCount":3,)"
              R"("pilotNotionalUsdt":100.0})");
}

TEST(LiveTermsTest, ConfirmationWithinHalfACent) {
    LiveTerms t{.venue = "binance", .margin_at_risk_usdt = 100};
    // 99.996 and 100.004 are 0.004 away and pass; 99.99 is 0.01 away and does not.
    EXPECT_TRUE(confirmed(t, 99.996).ok());
    EXPECT_TRUE(confirmed(t, 100.004).ok());
    EXPECT_EQ(confirmed(t, 99.99).error(), "liveTermsChanged|100.00");
    EXPECT_EQ(confirmed(t, std::numeric_limits<double>::infinity()).error(),
              "liveTermsChanged|100.00");
    // Every ordered comparison with NaN is false, so a check written as "refuse when the
    // difference is too large" would let it through.
    EXPECT_EQ(confirmed(t, std::nan("")).error(), "liveTermsChanged|100.00");
    EXPECT_EQ(confirmed(t, std::nullopt).error(), "liveTermsRequired");
}

TEST(LiveTermsTest, ArmedTermsMustStillHold) {
    // The margin is 10 * 2 = 20 at either risk level, but leverage falls from 5 to 3 and the
    // notional from 50 to 30.
    auto c = with(BotKind::Futures, 10, 2, 5);
    auto armed = signal_terms(c, 10);
    EXPECT_TRUE(same_terms(armed, signal_terms(c, 10)).ok());
    // The risk level drops below the configured leverage: the margin is the
    // same, the terms are not.
    EXPECT_EQ(same_terms(armed, signal_terms(c, 3)).error(), "liveTermsChanged|20.00");
    EXPECT_EQ(same_terms(std::nullopt, armed).error(), "liveArmRequired");
}

}  // namespace
}  // namespace vorlo::bot::testing
