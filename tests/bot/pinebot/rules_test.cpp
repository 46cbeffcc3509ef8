#include <gtest/gtest.h>

#include <cmath>

#include "bot/pinebot/rules.h"

using namespace vorlo;
using namespace vorlo::bot::pinebot::rules;
using vorlo::bot::model::PineSettings;

namespace {

PineSettings with_triggers() {
    PineSettings s;
    s.triggers = {{"alert#0", PineAction::Buy},
                  {"alert#1", PineAction::Sell},
                  {"shape#0", PineAction::Close},
                  {"shape#1", PineAction::Ignore}};
    return s;
}

Fired flags(bool buy, bool sell, bool close) {
    Fired f;
    f.buy = buy;
    f.sell = sell;
    f.close = close;
    return f;
}

std::string exits_text(const PineSettings& s, const NumericInputs& in) {
    auto r = exits(s, in);
    if (!r) return r.error();
    return std::to_string(r->first) + "/" + std::to_string(r->second);
}

}  // namespace

TEST(PineRules, FiredKeepsMappedIdsInOrder) {
    auto f =
        fired({"shape#0", "nope", "ALERT#0", "shape#1", "alert#0", "alert#0"}, with_triggers());
    using P = std::pair<std::string, PineAction>;
    EXPECT_EQ(f.list, (std::vector<P>{{"shape#0", PineAction::Close},
                                      {"alert#0", PineAction::Buy},
                                      {"alert#0", PineAction::Buy}}));
    EXPECT_TRUE(f.buy);
    EXPECT_FALSE(f.sell);
    EXPECT_TRUE(f.close);
    auto none = fired({"nope", "shape#1"}, with_triggers());
    EXPECT_TRUE(none.list.empty());
    EXPECT_FALSE(none.any());
}

TEST(PineRules, DecisionTable) {
    const auto L = Direction::Long, S = Direction::Short;
    const std::optional<Direction> none;
    struct Row {
        bool buy, sell, close;
        std::optional<Direction> existing;
        Decision want;
    };
    const Row rows[] = {
        {true, true, false, none, {false, none, "pineConflict"}},
        {true, true, true, none, {false, none, "pineConflict"}},
        {true, true, false, L, {false, none, "pineConflict"}},
        {true, true, true, S, {true, none, "pineConflict"}},
        {true, false, false, none, {false, L, std::nullopt}},
        {true, false, true, none, {false, L, std::nullopt}},
        {true, false, false, L, {false, none, "pineAlreadyOpen"}},
        {true, false, true, L, {true, L, std::nullopt}},
        {true, false, false, S, {true, L, std::nullopt}},
        {false, true, false, none, {false, S, std::nullopt}},
        {false, true, false, S, {false, none, "pineAlreadyOpen"}},
        {false, true, true, S, {true, S, std::nullopt}},
        {false, true, false, L, {true, S, std::nullopt}},
        {false, false, true, none, {false, none, "pineNothingToClose"}},
        {false, false, true, L, {true, none, std::nullopt}},
        {false, false, false, S, {false, none, std::nullopt}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.buy << r.sell << r.close << " existing "
                                        << (r.existing ? static_cast<int>(*r.existing) : -1));
        EXPECT_EQ(decide(flags(r.buy, r.sell, r.close), r.existing), r.want);
    }
}

TEST(PineRules, ExitsFromFixedTermsAndInputs) {
    PineSettings s;  // fixed stop 2, target 4
    s.stop_input = "  Stop %\t";
    s.target_input = "Target";
    const NumericInputs in{{"Stop %", 1.5}, {"Target", 6}};
    EXPECT_EQ(exits_text(s, in), "1.500000/6.000000");
    EXPECT_EQ(exits_text(s, {{"Stop %", 3}, {"Target", 1000}}), "2.000000/1000.000000");

    struct Case {
        NumericInputs in;
        std::string want;
    };
    const Case cases[] = {
        {{{"Target", 6}}, "pineInputNotFound|Stop %"},
        {{{"Stop %", 0.05}, {"Target", 6}}, "pineInputLevelInvalid|Stop %"},
        {{{"Stop %", 50.5}, {"Target", 6}}, "pineInputLevelInvalid|Stop %"},
        {{{"Stop %", std::nan("")}, {"Target", 6}}, "pineInputLevelInvalid|Stop %"},
        {{{"Stop %", 50}, {"Target", 1000.5}}, "pineInputLevelInvalid|Target"},
        {{{"Stop %", 50}}, "pineInputNotFound|Target"},
    };
    for (const auto& c : cases) EXPECT_EQ(exits_text(s, c.in), c.want);
}

TEST(PineRules, ExitsNeedAStopBeforeATarget) {
    PineSettings s;
    s.stop_pct.reset();
    s.stop_input = "  ";  // blank: no input level
    EXPECT_EQ(exits_text(s, {}), "pineStopRequired");
    s.stop_input = "Stop";
    s.take_profit_pct.reset();
    EXPECT_EQ(exits_text(s, {{"Stop", 3}}), "pineTargetRequired");
    s.take_profit_pct = 4;
    EXPECT_EQ(exits_text(s, {{"Stop", 3}}), "3.000000/4.000000");
    s.stop_pct = std::nan("");  // cannot be compared: the fixed value stands
    EXPECT_EQ(exits_text(s, {{"Stop", 3}}).substr(0, 3), "nan");
}
