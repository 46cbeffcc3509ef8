/*
 * Checks how JSON values become text, first single real numbers through real_text, then whole
 * documents through compact_text and pretty_text. The expected strings are exact, so a change in
 * digits, spacing or escaping fails here even when the result would still parse to the same value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "bot/strategy/model/json_text.h"

using namespace vorlo;
using namespace vorlo::bot::strategy::model;

TEST(StrategyJsonText, RealsTakeTheirShortestFormWithFractionAndExponentRules) {
    // Plain notation runs from 0.00001 up to 1e15 in this table, while 1e-6 and 1e16 take an
    // exponent. 9007199254740993 is 2^53 + 1, which a double cannot hold, so it prints as the
    // neighbouring 9007199254740992.0.
    const std::pair<double, std::string> cases[] = {
        {1000, "1000.0"},
        {25, "25.0"},
        {0, "0.0"},
        {-0.0, "-0.0"},
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {0.0002, "0.0002"},
        {123456.789, "123456.789"},
        {1e15, "1000000000000000.0"},
        {9007199254740993.0, "9007199254740992.0"},
        {1e16, "1e16"},
        {1.23e22, "1.23e22"},
        {0.00001, "0.00001"},
        {0.000015, "0.000015"},
        {1e-6, "1e-6"},
        {1e-7, "1e-7"},
        {-1.2345e-7, "-1.2345e-7"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
        {NAN, "null"},
        {INFINITY, "null"},
        {-INFINITY, "null"},
    };
    for (const auto& [v, text] : cases) {
        EXPECT_EQ(real_text(v), text) << v;
        // NaN and the infinities print as null, which strtod cannot read back. Since -0.0 == 0.0,
        // only the text comparison above guards the sign of zero.
        if (std::isfinite(v)) {
            EXPECT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
        }
    }
}

TEST(StrategyJsonText, CompactAndPrettyLayout) {
    Json j = Json::object();
    j["a"] = 1;
    j["b"] = Json::array({1.5, "x\"\n", nullptr});
    j["c"] = Json::object();
    j["d"] = Json::array();
    j["e"] = Json::object({{"f", true}, {"g", -3}});
    // The NaN goes in as a number and turns into null only when the text is written.
    j["h"] = NAN;
    EXPECT_EQ(compact_text(j),
              R"({"a":1,"b":[1.5,"x\"\n",null],"c":{},"d":[],"e":{"f":true,"g":-3},"h":null})");
    EXPECT_EQ(pretty_text(j),
              "{\n"
              "  \"a\": 1,\n"
              "  \"b\": [\n"
              "    1.5,\n"
              "    \"x\\\"\\n\",\n"
              "    null\n"
              "  ],\n"
              "  \"c\": {},\n"
              "  \"d\": [],\n"
              "  \"e\": {\n"
              "    \"f\": true,\n"
              "    \"g\": -3\n"
              "  },\n"
              "  \"h\": null\n"
              "}");
    // Texts keep their UTF-8; control characters are escaped.
    EXPECT_EQ(compact_text(Json("\xE2\x80\x94\x01")), "\"\xE2\x80\x94\\u0001\"");
}
