#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "bot/strategy/model/enums.h"
#include "bot/strategy/strategy_test_util.h"

using namespace vorlo;
using namespace vorlo::bot::strategy::model;
using namespace vorlo::bot::strategy::testing;

TEST(StrategyEnums, TextsAndDeclaredOrder) {
    EXPECT_EQ(compact(StrategyKind::Grid), R"("grid")");
    EXPECT_EQ(compact(Side::Neutral), R"("neutral")");
    EXPECT_EQ(compact(MarketKind::Futures), R"("futures")");
    EXPECT_LT(MarketKind::Futures, MarketKind::Spot);
    EXPECT_EQ(compact(BotRunState::InCycle), R"("inCycle")");
    EXPECT_EQ(compact(ExitReason::KeyResetBookClose), R"("keyResetBookClose")");
    EXPECT_EQ(static_cast<int>(ExitReason::SizeDown), 14);
    EXPECT_EQ(read_ok<Side>(R"("short")"), Side::Short);
    EXPECT_EQ(read_ok<MarketKind>(R"({"spot": null})"), MarketKind::Spot);
    EXPECT_EQ(read_ok<CrossDir>(R"("down")"), CrossDir::Down);
    EXPECT_EQ(parse<BotRunState>("paused"), BotRunState::Paused);
    EXPECT_EQ(parse<BotRunState>("Paused"), std::nullopt);
}

TEST(StrategyEnums, ReaderErrors) {
    const std::string sides = "one of `long`, `short`, `neutral`";
    const std::pair<std::string, std::string> cases[] = {
        {R"("Long")", "unknown variant `Long`, expected " + sides},
        {R"("LONG")", "unknown variant `LONG`, expected " + sides},
        {R"(" long")", "unknown variant ` long`, expected " + sides},
        {R"({"long": 1})", "invalid type: integer `1`, expected unit"},
        {R"({"long": null, "short": null})", "invalid value: map, expected map with a single key"},
        {"0", "invalid type: integer `0`, expected string or map"},
        {"null", "invalid type: null, expected string or map"},
    };
    for (const auto& [input, message] : cases) EXPECT_EQ(doc_error<Side>(input), message) << input;
    EXPECT_EQ(doc_error<MarketKind>("0"), "invalid type: integer `0`, expected string or map");
    EXPECT_EQ(doc_error<StrategyKind>("1"), "invalid type: integer `1`, expected string or map");
    EXPECT_EQ(doc_error<MarketKind>(R"({"spot": 1})"), "invalid type: integer `1`, expected unit");
    EXPECT_EQ(doc_error<ExitReason>(R"("ddStop")"),
              "unknown variant `ddStop`, expected one of `tp`, `trail`, `sl`, `liq`, `stop`, "
              "`gridTp`, `timeout`, `ddstop`, `portfolioDd`, `dailyStop`, `remoteKill`, "
              "`manual`, `keyResetBookClose`, `end`, `sizeDown`");
}

TEST(StrategyEnums, KindsSortByTheirText) {
    std::vector<StrategyKind> kinds{StrategyKind::Grid, StrategyKind::Dca, StrategyKind::Grid};
    std::sort(kinds.begin(), kinds.end(),
              [](StrategyKind a, StrategyKind b) { return text(a) < text(b); });
    kinds.erase(std::unique(kinds.begin(), kinds.end()), kinds.end());
    EXPECT_EQ(kinds, (std::vector<StrategyKind>{StrategyKind::Dca, StrategyKind::Grid}));
}

TEST(StrategyEnums, OrderStateParseIsExact) {
    EXPECT_EQ(OrderState::parse("partiallyFilled"), OrderState::PartiallyFilled);
    EXPECT_TRUE(OrderState::parse("open")->resting());
    EXPECT_FALSE(OrderState::parse("filled")->resting());
    for (const char* bad : {"cancelled", "partially_filled", "Open", " open", "open ", ""})
        EXPECT_EQ(OrderState::parse(bad), std::nullopt) << bad;
    EXPECT_EQ(compact(OrderState(OrderState::Canceled)), R"("canceled")");
}
