#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "bot/model/tv_settings.h"
#include "model_test_util.h"

using namespace vorlo;
using namespace vorlo::bot::model;
using namespace vorlo::bot::model::testing;

namespace {

std::string code_of(const Status& s) {
    return s ? std::string("<ok>") : s.error();
}

std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

}  // namespace

TEST(BotModelTvSettings, DefaultsLiteral) {
    auto s = read_ok<TvSettings>("{}");
    EXPECT_EQ(s, TvSettings{});
    EXPECT_EQ(
        compact(s),
        R"({"name":"TradingView","budgetUsdt":100.0,"maxSizeUsdt":50.0,"maxOpensPerDay":10,"staleS":30,)"
        R"("priceGuardPct":0.5,"requirePrice":true})");
    EXPECT_TRUE(s.validate());
}

TEST(BotModelTvSettings, StoredPassphraseFormsWrittenWhenPresentInputNever) {
    auto s = read_ok<TvSettings>(
        R"({"passphrase": "typed", "passphraseSalt": "salt", "passphraseHash": "$argon2id$v=19$x",
            "passphraseSha256": "ab", "name": "Alerts", "requirePrice": false, "staleS": 60, "future": 1})");
    EXPECT_EQ(s.passphrase, "typed");
    EXPECT_EQ(
        compact(s),
        R"({"name":"Alerts","budgetUsdt":100.0,"maxSizeUsdt":50.0,"maxOpensPerDay":10,"staleS":60,)"
        R"("priceGuardPct":0.5,"requirePrice":false,"passphraseHash":"$argon2id$v=19$x",)"
        R"("passphraseSha256":"ab","passphraseSalt":"salt"})");
    auto back = round_trip(s);
    EXPECT_FALSE(back.passphrase);
    back.passphrase = "typed";
    EXPECT_EQ(back, s);
    auto nulls = read_ok<TvSettings>(R"({"passphraseHash": null, "passphrase": null})");
    EXPECT_EQ(compact(nulls), compact(TvSettings{}));
}

TEST(BotModelTvSettings, ArrayForm) {
    auto s = read_ok<TvSettings>(R"(["A", 200, 20])");
    EXPECT_EQ(s.name, "A");
    EXPECT_EQ(s.max_size_usdt, 20);
    EXPECT_EQ(s.stale_s, 30u);
    EXPECT_EQ(doc_error<TvSettings>(R"(["a",1,1,1,1,1,true,null,null,null,null,null])"),
              "invalid length 12, expected fewer elements in array");
}

TEST(BotModelTvSettings, ReaderErrors) {
    const std::pair<std::string, std::string> cases[] = {
        {R"({"name": "a", "name": "b"})", "duplicate field `name`"},
        {R"({"name": null})", "invalid type: null, expected a string"},
        {R"({"maxOpensPerDay": -1})", "invalid value: integer `-1`, expected u32"},
        {R"({"maxOpensPerDay": 1.5})", "invalid type: floating point `1.5`, expected u32"},
        {R"({"staleS": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"budgetUsdt": "100"})", "invalid type: string \"100\", expected f64"},
        {R"({"requirePrice": 1})", "invalid type: integer `1`, expected a boolean"},
        {R"({"passphraseHash": 5})", "invalid type: integer `5`, expected a string"},
        {"true", "invalid type: boolean `true`, expected struct TvSettings"},
    };
    for (const auto& [input, message] : cases)
        EXPECT_EQ(doc_error<TvSettings>(input), message) << input;
}

TEST(BotModelTvSettings, ValidateBoundaries) {
    const std::string two_byte = "\xC3\xA9";  // é
    struct Case {
        std::function<void(TvSettings&)> set;
        std::string code;
    };
    const Case cases[] = {
        {[](TvSettings& s) { s.name = "   "; }, "tvBotNameInvalid"},
        {[](TvSettings& s) { s.name = "\u3000\t"; }, "tvBotNameInvalid"},
        {[](TvSettings& s) { s.name = " x "; }, "<ok>"},
        {[&](TvSettings& s) { s.name = repeat(two_byte, 40); }, "<ok>"},
        {[&](TvSettings& s) { s.name = repeat(two_byte, 41); }, "tvBotNameInvalid"},
        {[](TvSettings& s) { s.name = " " + repeat("a", 40); }, "tvBotNameInvalid"},
        {[](TvSettings& s) { s.budget_usdt = 0; }, "tvBudgetInvalid"},
        {[](TvSettings& s) { s.budget_usdt = NAN; }, "tvBudgetInvalid"},
        {[](TvSettings& s) { s.budget_usdt = INFINITY; }, "tvBudgetInvalid"},
        {[](TvSettings& s) { s.budget_usdt = 0.01; }, "<ok>"},
        {[](TvSettings& s) { s.max_size_usdt = 4.99; }, "tvMaxSizeInvalid|5"},
        {[](TvSettings& s) { s.max_size_usdt = NAN; }, "tvMaxSizeInvalid|5"},
        {[](TvSettings& s) { s.max_size_usdt = 5; }, "<ok>"},
        {[](TvSettings& s) { s.max_opens_per_day = 0; }, "tvOpensPerDayRange|1\u2013200"},
        {[](TvSettings& s) { s.max_opens_per_day = 201; }, "tvOpensPerDayRange|1\u2013200"},
        {[](TvSettings& s) { s.max_opens_per_day = 1; }, "<ok>"},
        {[](TvSettings& s) { s.max_opens_per_day = 200; }, "<ok>"},
        {[](TvSettings& s) { s.stale_s = 4; }, "tvStaleRange|5\u2013120"},
        {[](TvSettings& s) { s.stale_s = 121; }, "tvStaleRange|5\u2013120"},
        {[](TvSettings& s) { s.stale_s = 5; }, "<ok>"},
        {[](TvSettings& s) { s.stale_s = 120; }, "<ok>"},
        {[](TvSettings& s) { s.price_guard_pct = 0; }, "tvPriceGuardRange|0\u201310"},
        {[](TvSettings& s) { s.price_guard_pct = 10.01; }, "tvPriceGuardRange|0\u201310"},
        {[](TvSettings& s) { s.price_guard_pct = NAN; }, "tvPriceGuardRange|0\u201310"},
        {[](TvSettings& s) { s.price_guard_pct = 10; }, "<ok>"},
        // Only the first failure is reported.
        {[](TvSettings& s) {
             s.name = "";
             s.budget_usdt = 0;
         },
         "tvBotNameInvalid"},
        {[](TvSettings& s) {
             s.stale_s = 0;
             s.max_opens_per_day = 0;
         },
         "tvOpensPerDayRange|1\u2013200"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        TvSettings s;
        cases[i].set(s);
        EXPECT_EQ(code_of(s.validate()), cases[i].code) << "case " << i;
    }
}
