#include <gtest/gtest.h>

#include <cmath>

#include "bot/model/take_profit.h"
#include "model_test_util.h"

using namespace vorlo;
using namespace vorlo::bot::model;
using namespace vorlo::bot::model::testing;

TEST(BotModelTakeProfit, WrittenWithKindFirst) {
    EXPECT_EQ(compact(TakeProfitTarget::tp2()), R"({"kind":"tp2"})");
    EXPECT_EQ(compact(TakeProfitTarget::custom(2.5)), R"({"kind":"custom","pct":2.5})");
    for (auto t : {TakeProfitTarget::tp1(), TakeProfitTarget::tp2(), TakeProfitTarget::tp3(),
                   TakeProfitTarget::custom(0.1), TakeProfitTarget::custom(-4)})
        EXPECT_EQ(round_trip(t), t);
    EXPECT_EQ(default_tp_target(), "tp1");
    EXPECT_EQ(TakeProfitTarget{}, TakeProfitTarget::tp1());
}

TEST(BotModelTakeProfit, MembersInAnyOrder) {
    auto t = read_ok<TakeProfitTarget>(R"({"pct": 3, "kind": "custom"})");
    EXPECT_EQ(t, TakeProfitTarget::custom(3.0));
    EXPECT_EQ(compact(t), R"({"kind":"custom","pct":3.0})");
    auto tp2 = read_ok<TakeProfitTarget>(R"({"kind": "tp2", "pct": 5})");
    EXPECT_EQ(compact(tp2), R"({"kind":"tp2"})");
    EXPECT_EQ(read_ok<TakeProfitTarget>(R"({"kind": "custom", "pct": -4, "note": [1]})"),
              TakeProfitTarget::custom(-4));
    EXPECT_EQ(read_ok<TakeProfitTarget>(R"(["custom", 2])"), TakeProfitTarget::custom(2));
    EXPECT_EQ(read_ok<TakeProfitTarget>(R"(["tp3"])"), TakeProfitTarget::tp3());
}

TEST(BotModelTakeProfit, ReaderErrors) {
    const std::string four = "one of `tp1`, `tp2`, `tp3`, `custom`";
    const std::pair<std::string, std::string> cases[] = {
        {R"({"kind": "custom"})", "missing field `pct`"},
        {R"({"kind": "Custom", "pct": 1})", "unknown variant `Custom`, expected " + four},
        {R"({"kind": "custom", "pct": "2"})", "invalid type: string \"2\", expected f64"},
        {R"({"kind": "custom", "pct": null})", "invalid type: null, expected f64"},
        {R"({"kind": "custom", "pct": 1, "pct": 2})", "duplicate field `pct`"},
        {R"({"pct": 1})", "missing field `kind`"},
        {R"({"kind": "tp1", "kind": "tp2"})", "duplicate field `kind`"},
        {R"({"kind": 1})", "invalid type: integer `1`, expected variant identifier"},
        // The tag is tested where it stands, the variant's members after the object.
        {R"({"pct": "x", "kind": "tp9"})", "unknown variant `tp9`, expected " + four},
        {"\"tp1\"",
         "invalid type: string \"tp1\", expected internally tagged enum TakeProfitTarget"},
        {"3", "invalid type: integer `3`, expected internally tagged enum TakeProfitTarget"},
        {"[]", "missing field `kind`"},
        {R"(["custom"])",
         "invalid length 0, expected struct variant TakeProfitTarget::Custom with 1 element"},
        {R"(["tp1", 2])", "invalid length 2, expected fewer elements in array"},
        {R"(["custom", 2, 3])", "invalid length 3, expected fewer elements in array"},
    };
    for (const auto& [input, message] : cases)
        EXPECT_EQ(doc_error<TakeProfitTarget>(input), message) << input;
    EXPECT_EQ(text_error<TakeProfitTarget>(R"({"kind": "custom"})"),
              "missing field `pct` at line 1 column 18");
}

TEST(BotModelTakeProfit, NonFinitePercentDoesNotReadBack) {
    std::string text = compact(TakeProfitTarget::custom(NAN));
    EXPECT_EQ(text, R"({"kind":"custom","pct":null})");
    EXPECT_EQ(text_error<TakeProfitTarget>(text),
              "invalid type: null, expected f64 at line 1 column 27");
}

TEST(BotModelTakeProfit, OverrideMapIsInByteOrderAndKeepsTheLastDuplicate) {
    auto m = read_ok<TakeProfitOverrides>(
        R"({"ethusdt": {"kind": "tp3"}, "BTCUSDT": {"kind": "tp1"}, "btcusdt": {"kind": "tp2"},
            "ETHUSDT": {"kind": "custom", "pct": 1}, "BTCUSDT": {"kind": "tp2"}})");
    EXPECT_EQ(
        compact(m),
        R"({"BTCUSDT":{"kind":"tp2"},"ETHUSDT":{"kind":"custom","pct":1.0},"btcusdt":{"kind":"tp2"},)"
        R"("ethusdt":{"kind":"tp3"}})");
    EXPECT_EQ(compact(TakeProfitOverrides{}), "{}");
    EXPECT_EQ(doc_error<TakeProfitOverrides>("[]"), "invalid type: sequence, expected a map");
}
