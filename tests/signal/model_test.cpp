#include "signal/model.h"

#include <gtest/gtest.h>

#include "signal/time.h"

namespace vorlo::signal {
namespace {

using time::format_ms;
using time::parse_rfc3339_ms;

TEST(ServiceTimeText, WrittenFormReadsBack) {
    EXPECT_EQ(format_ms(1704164645678), "2024-01-02T03:04:05.678Z");
    EXPECT_EQ(format_ms(0), "1970-01-01T00:00:00.000Z");
    const uint64_t t = 1767223800000;  // 2025-12-31T23:30:00Z
    EXPECT_EQ(format_ms(t), "2025-12-31T23:30:00.000Z");
    EXPECT_EQ(format_ms(t + 3'600'000), "2026-01-01T00:30:00.000Z");
    for (uint64_t ms : {uint64_t{951782400123}, uint64_t{4102444799999}})
        EXPECT_EQ(parse_rfc3339_ms(format_ms(ms)), static_cast<int64_t>(ms));
}

TEST(SignalModel, RewardRiskAndPattern) {
    EXPECT_DOUBLE_EQ(reward_risk(100, 90, 120), 2);
    EXPECT_EQ(reward_risk(100, 100, 120), 0);
    Signal s;
    s.confluence = {{"PUMP", 1, 0}, {"FVG", 1, 0}};
    EXPECT_FALSE(shows_pump_pattern(s));
    s.confluence.push_back({"Msb", 0.5, 0});
    EXPECT_TRUE(shows_pump_pattern(s));
    s.confluence = {{"pump", 1, 0}, {"choch", 1, 0}, {"ob", 0, 1}};
    EXPECT_FALSE(shows_pump_pattern(s));
    EXPECT_EQ(engine_of(Signal{}), "none");
}

}  // namespace
}  // namespace vorlo::signal
