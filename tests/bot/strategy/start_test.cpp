/*
 * Checks how RestartPolicy and StartCondition are read from JSON and written back. read_ok parses
 * input that must be accepted, compact gives the written form, and doc_error returns the message
 * for refused input. The error texts are compared word for word, so rewording a message or
 * changing which check runs first fails these tests. Both types accept an object with named fields
 * or an array with the fields by position.
 */
#include <gtest/gtest.h>

#include "bot/strategy/model/start.h"
#include "bot/strategy/strategy_test_util.h"

using namespace vorlo;
using namespace vorlo::bot::strategy::model;
using namespace vorlo::bot::strategy::testing;

TEST(StrategyStart, EmptyRestartPolicyIsTheDefault) {
    auto p = read_ok<RestartPolicy>("{}");
    EXPECT_EQ(p, RestartPolicy{});
    EXPECT_TRUE(p.after_stop);
    EXPECT_EQ(compact(p),
              R"({"cooldownMin":0,"maxCycles":null,"afterStop":true,"afterLiquidation":false,)"
              R"("priceBand":null,"endAtMs":null})");
}

TEST(StrategyStart, RestartPolicyLiteralAndForms) {
    // Keys may come in a different order than they are written, and the unknown key foo is
    // skipped. The endAtMs value is the largest 64-bit unsigned integer, which a detour through a
    // double would round.
    auto p = read_ok<RestartPolicy>(
        R"({"foo":1,"endAtMs":18446744073709551615,"priceBand":[100,200],"maxCycles":null,)"
        R"("afterLiquidation":true,"cooldownMin":30})");
    EXPECT_EQ(p.cooldown_min, 30u);
    EXPECT_FALSE(p.max_cycles);
    EXPECT_EQ(p.price_band, std::make_pair(100.0, 200.0));
    EXPECT_EQ(p.end_at_ms, UINT64_MAX);
    // The band was given as whole numbers but is held as doubles, so it is written as 100.0 and
    // 200.0.
    EXPECT_EQ(compact(p),
              R"({"cooldownMin":30,"maxCycles":null,"afterStop":true,"afterLiquidation":true,)"
              R"("priceBand":[100.0,200.0],"endAtMs":18446744073709551615})");
    EXPECT_EQ(round_trip(p), p);
    // By position, 5 is cooldownMin and 3 is maxCycles. The fields the array doesn't reach keep
    // their defaults, such as after_stop being true.
    auto arr = read_ok<RestartPolicy>("[5, 3]");
    EXPECT_EQ(arr.cooldown_min, 5u);
    EXPECT_EQ(arr.max_cycles, 3u);
    EXPECT_TRUE(arr.after_stop);
}

TEST(StrategyStart, RestartPolicyErrors) {
    // Null is refused for cooldownMin and afterStop, which must hold a value. 4294967296 is one
    // more than a u32 can hold. A repeated key is an error even if both values agree, and the
    // seven-element array is one longer than the six fields.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"cooldownMin":null})", "invalid type: null, expected u32"},
        {R"({"cooldownMin":1.5})", "invalid type: floating point `1.5`, expected u32"},
        {R"({"cooldownMin":-1})", "invalid value: integer `-1`, expected u32"},
        {R"({"maxCycles":4294967296})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"endAtMs":-5})", "invalid value: integer `-5`, expected u64"},
        {R"({"afterStop":null})", "invalid type: null, expected a boolean"},
        {R"({"afterStop":1})", "invalid type: integer `1`, expected a boolean"},
        {R"({"priceBand":[100]})", "invalid length 1, expected a tuple of size 2"},
        {R"({"priceBand":[100,200,300]})", "invalid length 3, expected fewer elements in array"},
        {R"({"priceBand":100})", "invalid type: integer `100`, expected a tuple of size 2"},
        {R"({"priceBand":[100,"200"]})", "invalid type: string \"200\", expected f64"},
        {R"({"cooldownMin":1,"cooldownMin":1})", "duplicate field `cooldownMin`"},
        {"[0,null,true,false,null,null,1]", "invalid length 7, expected fewer elements in array"},
        {R"("x")", "invalid type: string \"x\", expected struct RestartPolicy"},
    };
    for (const auto& [input, message] : cases)
        EXPECT_EQ(doc_error<RestartPolicy>(input), message) << input;
    // The optional fields do accept null, and doc_error reports "<ok>" when parsing succeeds.
    EXPECT_EQ(doc_error<RestartPolicy>(R"({"maxCycles":null,"priceBand":null})"), "<ok>");
}

TEST(StrategyStart, StartConditionForms) {
    // The type key comes last here, so the reader has to find the variant without relying on key
    // order.
    auto cross =
        read_ok<StartCondition>(R"({"direction":"down","price":65000,"type":"priceCross"})");
    EXPECT_EQ(cross, StartCondition::price_cross(65000.0, CrossDir::Down));
    EXPECT_EQ(compact(cross), R"({"type":"priceCross","price":65000.0,"direction":"down"})");
    // The immediately variant ignores a price given with it in an object, whereas the array form
    // in the error cases refuses an extra element.
    EXPECT_EQ(read_ok<StartCondition>(R"({"type":"immediately","price":5})"),
              StartCondition::immediately());
    EXPECT_EQ(compact(StartCondition::immediately()), R"({"type":"immediately"})");
    EXPECT_EQ(read_ok<StartCondition>(R"(["priceCross",65000,"down"])"), cross);
    EXPECT_EQ(read_ok<StartCondition>(R"(["immediately"])"), StartCondition::immediately());
}

TEST(StrategyStart, StartConditionErrors) {
    // The lengths in the array errors are counted differently. For priceCross only the elements
    // after the tag count, so ["priceCross",65000] has length 1, while ["immediately",5] is
    // reported as length 2. Variant names are case-sensitive, so "Up" is refused.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"type":"priceCross","price":65000})", "missing field `direction`"},
        {R"({"type":"priceCross","direction":"up"})", "missing field `price`"},
        {R"({"type":"priceCross","price":null,"direction":"up"})",
         "invalid type: null, expected f64"},
        {R"({"type":"priceCross","price":1,"direction":"Up"})",
         "unknown variant `Up`, expected `up` or `down`"},
        {R"({"type":"priceCross","price":1,"price":2,"direction":"up"})",
         "duplicate field `price`"},
        {R"({"type":"immediately","type":"immediately"})", "duplicate field `type`"},
        {R"({"price":1})", "missing field `type`"},
        {R"({"type":"later"})", "unknown variant `later`, expected `immediately` or `priceCross`"},
        {R"("immediately")",
         "invalid type: string \"immediately\", expected internally tagged enum StartCondition"},
        {R"(["immediately",5])", "invalid length 2, expected fewer elements in array"},
        {R"(["priceCross",65000])",
         "invalid length 1, expected struct variant StartCondition::PriceCross with 2 elements"},
        {R"(["priceCross",65000,"up",1])", "invalid length 3, expected fewer elements in array"},
        {"[]", "missing field `type`"},
    };
    for (const auto& [input, message] : cases)
        EXPECT_EQ(doc_error<StartCondition>(input), message) << input;
}

TEST(StrategyStart, Equality) {
    // Each pair differs in one field only, so a comparison that skipped that field would be
    // caught.
    RestartPolicy a, b;
    b.after_stop = false;
    EXPECT_NE(a, b);
    EXPECT_NE(StartCondition::price_cross(100, CrossDir::Up),
              StartCondition::price_cross(100, CrossDir::Down));
    EXPECT_EQ(StartCondition::price_cross(100, CrossDir::Up),
              StartCondition::price_cross(100, CrossDir::Up));
    // Resetting b first leaves price_band as the only difference; otherwise after_stop alone would
    // make the two unequal.
    b = a;
    b.price_band = std::make_pair(1.0, 2.0);
    EXPECT_NE(a, b);
}
