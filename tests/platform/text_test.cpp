#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/text.h"

using namespace vorlo;

TEST(NumText, ShortestPlainDecimal) {
    struct Case {
        double v;
        const char* text;
    };
    const Case cases[] = {
        {0.1, "0.1"},
        {5.0, "5"},
        {1000.0, "1000"},
        {-2.5, "-2.5"},
        {1e16, "10000000000000000"},
        {1e-7, "0.0000001"},
        {0.30000000000000004, "0.30000000000000004"},
        {123456.789, "123456.789"},
        {0.0, "0"},
        {1.0 / 3.0, "0.3333333333333333"},
    };
    for (const auto& c : cases) EXPECT_EQ(num_text(c.v), c.text) << c.v;
    EXPECT_EQ(num_text(std::nan("")), "NaN");
    EXPECT_EQ(num_text(std::numeric_limits<double>::infinity()), "inf");
    EXPECT_EQ(range_text(0.1, 5), "0.1\u20135");
}

TEST(Utf8, TrimCountAndStrip) {
    EXPECT_EQ(trim_ws("\u3000\t a b \u00a0\n"), "a b");
    EXPECT_EQ(trim_ws("  "), "");
    EXPECT_EQ(trim_ws("\u200b x"), "\u200b x");  // zero-width space is not White_Space
    EXPECT_EQ(codepoint_count("a\u00e9\u20ac\U0001F600"), 4u);
    EXPECT_EQ(strip_controls("a\x01\nb\x7f\u0085c\u00e9"),
              "ab"
              "c\u00e9");
    EXPECT_TRUE(ascii_iequals("BtcUsdt", "btcusdt"));
    EXPECT_FALSE(ascii_iequals("btc", "btcx"));
}

TEST(Utf8, StrictValidityAndLossyRepair) {
    struct Case {
        const char* in;
        bool valid;
        const char* lossy;
    };
    const Case cases[] = {
        {"plain \u00e9\u20ac\U0001F600", true, "plain \u00e9\u20ac\U0001F600"},
        {"\xC0\xAF", false, "\uFFFD\uFFFD"},  // overlong "/"
        {"a\xED\xA0\x80"
         "b",
         false,
         "a\uFFFD\uFFFD\uFFFD"
         "b"},                                                    // surrogate
        {"\xF4\x90\x80\x80", false, "\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
        {"cut \xE2\x82", false, "cut \uFFFD\uFFFD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_valid(c.in), c.valid) << c.in;
        EXPECT_EQ(utf8_lossy(c.in), c.lossy) << c.in;
    }
}
