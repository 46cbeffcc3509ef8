/*
 * Checks a price level that is either a percentage or an absolute price: its JSON form, its reader
 * errors and the prices it gives for a long or a short. The last test covers the cleaning of trade
 * symbols.
 */
#include <gtest/gtest.h>

#include "bot/model/level.h"
#include "model_test_util.h"

using namespace vorlo;
using namespace vorlo::bot::model;
using vorlo::signal::Direction;
using namespace vorlo::bot::model::testing;

TEST(BotModelLevel, WrittenKindThenValue) {
    // The kind is written first and the value as a double, so the integer 3 comes out as 3.0.
    EXPECT_EQ(compact(Level::pct(3)), R"({"kind":"pct","value":3.0})");
    EXPECT_EQ(compact(Level::price(61000.5)), R"({"kind":"price","value":61000.5})");
    EXPECT_EQ(round_trip(Level::pct(2.5)), Level::pct(2.5));
    EXPECT_EQ(round_trip(Level::price(0.0001)), Level::price(0.0001));
}

TEST(BotModelLevel, ReadsEitherOrderExtraKeysAndArrayForm) {
    // The value may come before the kind that tells how to use it. The array form has no keys, so
    // there the kind must come first.
    EXPECT_EQ(read_ok<Level>(R"({"value": 2, "kind": "pct"})"), Level::pct(2));
    EXPECT_EQ(read_ok<Level>(R"({"kind": "price", "value": 5.5, "note": [1]})"), Level::price(5.5));
    EXPECT_EQ(read_ok<Level>(R"(["pct", 1.5])"), Level::pct(1.5));
}

TEST(BotModelLevel, ReaderErrors) {
    // All of these go through a parsed document, so the messages have no position. The tag is
    // matched with its case, which is why `PCT` is unknown.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"kind": "PCT", "value": 1})", "unknown variant `PCT`, expected `price` or `pct`"},
        {R"({"kind": "price"})", "missing field `value`"},
        {R"({"value": 1})", "missing field `kind`"},
        {R"({"kind": "pct", "value": "2"})", "invalid type: string \"2\", expected f64"},
        {R"({"kind": "pct", "kind": "price", "value": 1})", "duplicate field `kind`"},
        {R"({"kind": 1, "value": 1})", "invalid type: integer `1`, expected variant identifier"},
        {R"(["pct"])", "invalid length 1, expected struct Level with 2 elements"},
        {"3", "invalid type: integer `3`, expected adjacently tagged enum Level"},
    };
    for (const auto& [input, message] : cases) EXPECT_EQ(doc_error<Level>(input), message) << input;
}

TEST(BotModelLevel, PricesAgainstAReference) {
    // A percentage moves away from the reference by side. For a long at 100 the 3 percent target
    // is 103 and the 2 percent stop is 98; a short mirrors them to 97 and 102.
    auto tp = Level::pct(3), sl = Level::pct(2);
    EXPECT_DOUBLE_EQ(tp.target_price(Direction::Long, 100), 103);
    EXPECT_DOUBLE_EQ(sl.stop_price(Direction::Long, 100), 98);
    EXPECT_DOUBLE_EQ(tp.target_price(Direction::Short, 100), 97);
    EXPECT_DOUBLE_EQ(sl.stop_price(Direction::Short, 100), 102);
    // An absolute price ignores both the side and the reference, so 61000 comes back unchanged
    // against 100.
    EXPECT_EQ(Level::price(61000).stop_price(Direction::Short, 100), 61000);
    EXPECT_EQ(Level::price(61000).target_price(Direction::Long, 100), 61000);
}

TEST(BotModelLevel, NormalizeSymbol) {
    // Outer blanks are trimmed and letters raised to upper case before the check.
    EXPECT_EQ(*normalize_symbol("  btcusdt \t"), "BTCUSDT");
    EXPECT_EQ(*normalize_symbol("1000PEPEUSDT"), "1000PEPEUSDT");
    // The symbol must end in USDT with something before it: a bare USDT is refused, while XUSDT
    // below passes. Dashes and inner spaces are refused and not removed.
    for (const char* bad : {"USDT", "BTC-USDT", "BTCUSDC", "", "XUSDT\xc3\xa9", "BTC USDT"})
        EXPECT_EQ(normalize_symbol(bad).error(), "tradeSymbolInvalid") << bad;
    EXPECT_EQ(*normalize_symbol("XUSDT"), "XUSDT");
}
