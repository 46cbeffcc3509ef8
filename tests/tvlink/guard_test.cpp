#include <gtest/gtest.h>

#include "tvlink/guard.h"

using namespace vorlo;
using namespace vorlo::tvlink;
using namespace vorlo::tvlink::guard;

TEST(TvGuard, DuplicatesWithinFiveMinutesEitherWay) {
    const uint64_t t = 1'700'000'000'000;
    std::vector<SeenAlert> seen{{"h1", std::string("tag"), t}, {"h2", std::nullopt, t}};
    struct Case {
        const char* hash;
        std::optional<std::string> tag;
        int64_t offset_ms;
        bool dup;
    };
    const Case cases[] = {
        {"h1", std::nullopt, 299'000, true},      {"h1", std::nullopt, 301'000, false},
        {"h1", std::nullopt, -300'000, true},     {"h1", std::nullopt, -300'001, false},
        {"hx", std::string("tag"), 60'000, true}, {"hx", std::string("other"), 60'000, false},
        {"hx", std::nullopt, 0, false},           {"h2", std::nullopt, 0, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_duplicate(seen, c.hash, c.tag, t + c.offset_ms), c.dup)
            << c.hash << " " << c.offset_ms;
    // An entry without a tag never matches by tag.
    EXPECT_FALSE(is_duplicate({{"a", std::nullopt, t}}, "b", std::string(""), t));
}

TEST(TvGuard, RememberPrunesAgainstTheNewest) {
    const uint64_t t = 1'700'000'000'000;
    std::vector<SeenAlert> seen;
    remember(seen, {"a", std::nullopt, t});
    remember(seen, {"b", std::nullopt, t + 200'000});
    ASSERT_EQ(seen.size(), 2u);
    remember(seen, {"c", std::nullopt, t + 301'000});
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].hash, "b");
    EXPECT_EQ(seen[1].hash, "c");
    // An older arrival keeps the newest as the reference.
    remember(seen, {"old", std::nullopt, 0});
    EXPECT_EQ(seen.size(), 2u);
}

TEST(TvGuard, SymbolMapping) {
    struct Case {
        const char* symbol;
        std::vector<std::string> listed;
        const char* want;
        double factor;
    };
    const Case cases[] = {
        {"btcusdt", {"BTCUSDT"}, "btcusdt", 1},
        {"PEPEUSDT", {"1000PEPEUSDT"}, "1000PEPEUSDT", 1000},
        {"1000PEPEUSDT", {"PEPEUSDT"}, "PEPEUSDT", 0.001},
        {"BONKUSDT", {"1000000BONKUSDT"}, "1000000BONKUSDT", 1'000'000},
        {"BONKUSDT", {"1MBONKUSDT"}, "1MBONKUSDT", 1'000'000},
        {"1MBONKUSDT", {"BONKUSDT"}, "BONKUSDT", 0.000001},
        {"SHIBUSDT", {"10000SHIBUSDT", "1000SHIBUSDT"}, "10000SHIBUSDT", 10'000},
        {"1000USDT", {"USDT"}, nullptr, 0},
        {"XRPUSDT", {"BTCUSDT"}, nullptr, 0},
    };
    for (const auto& c : cases) {
        auto m = map_symbol(c.symbol, c.listed);
        if (!c.want) {
            EXPECT_EQ(m.error(), "tradeSymbolNotListed") << c.symbol;
            continue;
        }
        ASSERT_TRUE(m.ok()) << c.symbol;
        EXPECT_EQ(m->symbol, c.want);
        EXPECT_DOUBLE_EQ(m->factor, c.factor) << c.symbol;
    }
}

TEST(TvGuard, LimitsInOrder) {
    bot::model::BotConfig cfg;
    cfg.max_positions = 2;
    cfg.symbols = {"BTCUSDT", "ETHUSDT"};
    bot::model::TvSettings tv;
    tv.max_size_usdt = 50;
    tv.budget_usdt = 100;
    tv.max_opens_per_day = 3;
    struct Case {
        const char* symbol;
        uint8_t leverage;
        double notional;
        Counts counts;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {"ethusdt", 1, 50, {}, std::nullopt},
        {"SOLUSDT", 1, 500, {.opened_today = 9}, "tvSymbolNotAllowed"},
        {"BTCUSDT", 1, 50.01, {.opened_today = 9}, "tvSizeAboveMax|50.00"},
        {"BTCUSDT", 1, 50, {.open_positions = 5, .opened_today = 3}, "tvDailyOpensFull|3"},
        {"BTCUSDT", 1, 50, {.open_positions = 2, .margin_in_use = 500}, "tvPositionsFull|2"},
        {"BTCUSDT", 10, 50, {.open_positions = 1, .margin_in_use = 95.5}, "tvBudgetFull|4.50"},
        {"BTCUSDT", 10, 50, {.open_positions = 1, .margin_in_use = 95}, std::nullopt},
        {"BTCUSDT", 0, 50, {.open_positions = 1, .margin_in_use = 60}, "tvBudgetFull|40.00"},
        {"BTCUSDT", 1, 50, {.margin_in_use = 130}, "tvBudgetFull|0.00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(limit_refusal(cfg, tv, c.symbol, c.leverage, c.notional, c.counts), c.want)
            << c.symbol << " " << c.notional;
    // The example: budget 100, 95 in use, 60 at leverage 10.
    tv.max_size_usdt = 100;
    EXPECT_EQ(limit_refusal(cfg, tv, "BTCUSDT", 10, 60, {.open_positions = 1, .margin_in_use = 95}),
              "tvBudgetFull|5.00");
    // An empty symbol list allows any.
    cfg.symbols.clear();
    EXPECT_EQ(limit_refusal(cfg, tv, "DOGEUSDT", 1, 5, {}), std::nullopt);
}
