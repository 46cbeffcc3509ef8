// Numbers read and written the same way with the whole process in a locale
// that writes a decimal comma (German, and Turkish with its dotless "I"):
// the venue readers, sizes and steps, number texts, the embedded engine,
// a Pine compile and run, and the venue client's JSON against each venue's
// fake. The test run makes these locales with localedef and names their
// folder in LOCPATH.
#include <gtest/gtest.h>
#include <locale.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bot/engine/entry_rules.h"
#include "bot/engine/precheck_rules.h"
#include "exchange/venue/unified.h"
#include "fakes/fake_venue_api.h"
#include "pine/pine.h"
#include "pine/runtime.h"
#include "platform/http.h"
#include "platform/numeric_locale.h"
#include "platform/text.h"
#include "platform/webview/policy.h"
#include "telegram/notify.h"

namespace vorlo {
namespace {

Runtime& rt() {
    static Runtime r;
    return r;
}

// Selects `name` for every category; false when it cannot be loaded.
bool select_locale(const char* name) {
    return setlocale(LC_ALL, name) != nullptr;
}

class CommaDecimals : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        if (!select_locale(GetParam())) {
            if (std::getenv("LOCPATH")) FAIL() << GetParam() << " is not in LOCPATH";
            GTEST_SKIP() << GetParam()
                         << " is not installed: make it with localedef and name its folder in "
                            "LOCPATH";
        }
        // The C library itself now writes a decimal comma.
        ASSERT_STREQ(localeconv()->decimal_point, ",");
    }
    void TearDown() override { setlocale(LC_ALL, "C"); }
};

TEST_P(CommaDecimals, VenueReadersSizesAndSteps) {
    const exchange::UnifiedOrder o = exchange::order_record(Json::parse(
        R"({"id":"7","price":"65000.5","amount":"0.003","filled":"0.003","average":"65000.5",)"
        R"("triggerPrice":"64000.5"})"));
    EXPECT_EQ(o.price, 65000.5);
    EXPECT_EQ(o.amount, 0.003);
    EXPECT_EQ(o.filled, 0.003);
    EXPECT_EQ(o.average, 65000.5);
    EXPECT_EQ(o.trigger_price, 64000.5);
    const exchange::MarketInfo m = exchange::market_info(
        Json::parse(R"({"contractSize":"0.01","precision":{"amount":"1","price":"0.1"},)"
                    R"("limits":{"amount":{"min":"1","max":"1000.5"}}})"));
    EXPECT_DOUBLE_EQ(m.contract_size, 0.01);
    EXPECT_DOUBLE_EQ(m.rules.step_size, 0.01);
    EXPECT_DOUBLE_EQ(m.rules.tick_size, 0.1);
    EXPECT_DOUBLE_EQ(m.rules.market_max_qty.value_or(0), 10.005);

    struct Step {
        double step;
        unsigned decimals;
    } steps[] = {{0.001, 3}, {0.1, 1}, {0.5, 1}, {1, 0}, {0.0001, 4}, {25, 0}};
    for (const auto& s : steps) EXPECT_EQ(exchange::step_decimals(s.step), s.decimals) << s.step;
    struct Size {
        double qty, contract, step, contracts;
    } sizes[] = {{0.003, 1, 0.001, 0.003}, {0.0037, 1, 0.001, 0.003}, {0.05, 0.01, 1, 5}};
    for (const auto& s : sizes)
        EXPECT_DOUBLE_EQ(exchange::contracts_for(s.qty, s.contract, s.step), s.contracts) << s.qty;
}

TEST_P(CommaDecimals, NumberTexts) {
    bot::engine::EntryLimits limits;
    limits.fr_threshold_pct = 0.1;
    auto funding = bot::engine::judge_funding_with(limits, true, false, 0.15);
    ASSERT_FALSE(funding.ok());
    struct Case {
        std::string got;
        const char* want;
    } cases[] = {
        {exchange::unified::number_text(65000.5), "65000.5"},
        {exchange::unified::number_text(1e-7), "0.0000001"},
        {num_text(0.5), "0.5"},
        {fixed_text(1234.5678, 2), "1234.57"},
        {general_text(0.001, 10), "0.001"},
        {bot::engine::fixed(0.5, 2), "0.50"},
        {telegram::notify::num(12.5), "12.5"},
        {telegram::notify::signed_num(1.25), "+1.25"},
        {telegram::notify::num_plain(0.00012345), "0.00012345"},
        {funding.error().text(), "frAgainst|+0.150%"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
    EXPECT_EQ(c_strtod("65000.5", nullptr), 65000.5);
    // Tag names matched without the C library's case mapping, which keeps
    // "I" as it is in Turkish.
    EXPECT_EQ(webview::inline_scripts("<SCRIPT>go()</SCRIPT>"), std::vector<std::string>{"go()"});
}

TEST_P(CommaDecimals, TheEngineReadsAndWritesNumbers) {
    const char* program =
        "var PineHost = { compile: function () { return [0.5 * 2, "
        "JSON.parse('{\"p\":65000.5}').p, parseFloat('0.001'), (1234.5678).toFixed(2), "
        "String(65000.5), JSON.stringify({q: 0.003})].join(' '); } };";
    auto r = pine::runtime::call_program(rt(), pine::runtime::Entry::Compile, "", program, 4000);
    ASSERT_TRUE(std::holds_alternative<std::string>(r));
    EXPECT_EQ(std::get<std::string>(r), "1 65000.5 0.001 1234.57 65000.5 {\"q\":0.003}");
}

TEST_P(CommaDecimals, PineCompileAndRun) {
    const std::string src =
        "//@version=6\nindicator(\"T\")\n"
        "size = input.float(0.5, \"Size\")\nlevel = input.float(65000.5, \"Level\")\n"
        "alertcondition(close * size == 32500.25 and close == level, \"half\")\n";
    Json info = pine::to_json(pine::compile(rt(), src));
    ASSERT_EQ(info["ok"], true) << info.dump();
    ASSERT_EQ(info["inputs"].size(), 2u) << info.dump();
    EXPECT_EQ(info["inputs"][0]["defval"], 0.5);
    EXPECT_EQ(info["inputs"][1]["defval"], 65000.5);
    auto v =
        pine::run_last_bar(rt(), src, {pine::PineBar{0, 65000.5, 65000.5, 65000.5, 65000.5, 1}},
                           Json::object(), "BTCUSDT", 60000);
    ASSERT_TRUE(std::holds_alternative<pine::RunSuccess>(v));
    const auto& s = std::get<pine::RunSuccess>(v);
    EXPECT_EQ(s.fired, std::vector<std::string>{"alert#0"});
    EXPECT_EQ(s.numeric_inputs,
              (std::vector<std::pair<std::string, double>>{{"Size", 0.5}, {"Level", 65000.5}}));
}

vault::ExchangeCredential credential(const std::string& venue) {
    vault::ExchangeCredential c;
    c.exchange_id = venue;
    c.api_key = SecretString("key-1");
    c.api_secret = SecretString("secret-1");
    c.passphrase = SecretString("pass-1");
    return c;
}

struct NoSleep final : Sleeper {
    void sleep_ms(int64_t) override {}
};

// A fractional entry and a stop off the whole dollar through the venue
// client, on each venue's fake (its usual BTC contract) at a price with a
// fraction.
TEST_P(CommaDecimals, VenueClientOrders) {
    setenv("OVALD_FENU_VENUE_SANDBOX", "1", 1);
    for (const char* v : {"bybit", "okx", "bitget", "gate", "bingx", "woo", "deribit"}) {
        SCOPED_TRACE(v);
        fakes::FakeVenueApi fake(v, "key-1", "secret-1", "pass-1");
        fake.btc_contract();
        fake.with([](fakes::VenueState& st) { st.price = 65000.5; });
        http::Client http;
        NoSleep sleep;
        exchange::UnifiedOptions o;
        o.transport = &http;
        o.host_bases = fake.hosts();
        o.sleeper = &sleep;
        exchange::Unified u(std::move(o));
        const auto c = credential(v);
        if (std::string_view(v) != "deribit") {
            ASSERT_TRUE(u.set_isolated(c, "BTCUSDT").ok());
        }
        ASSERT_TRUE(u.set_leverage(c, "BTCUSDT", 5).ok());
        auto fill = u.market_order(c, "BTCUSDT", true, std::string("e1a2b3c4-entry"), 0.003, false);
        ASSERT_TRUE(fill.ok()) << binance::describe(fill.error());
        EXPECT_DOUBLE_EQ(fill->executedQty, 0.003);
        EXPECT_DOUBLE_EQ(fill->avgPrice, 65000.5);
        const fakes::VenueState held = fake.state();
        EXPECT_DOUBLE_EQ(held.position * held.contract_size, 0.003);
        auto stop = u.place_protective(c, "BTCUSDT", 64000.5, true, false);
        ASSERT_TRUE(stop.ok()) << binance::describe(stop.error());
        const fakes::VenueState st = fake.state();
        std::vector<double> triggers;
        for (const auto& order : st.orders)
            if (order.trigger > 0) triggers.push_back(order.trigger);
        if (!st.position_stop.empty())
            triggers.push_back(c_strtod(st.position_stop.c_str(), nullptr));
        EXPECT_EQ(triggers, std::vector<double>{64000.5});
    }
    unsetenv("OVALD_FENU_VENUE_SANDBOX");
}

INSTANTIATE_TEST_SUITE_P(Locales, CommaDecimals, ::testing::Values("de_DE.UTF-8", "tr_TR.UTF-8"),
                         [](const auto& info) {
                             std::string name = info.param;
                             return name.substr(0, 5);
                         });

// The start-up locale: the user's for texts, "C" for numbers.
TEST(ProcessLocale, TextsFollowTheUserNumbersStayC) {
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
    for (const char* name : {"LANG", "LC_ALL", "LC_NUMERIC", "LC_CTYPE", "LC_MESSAGES"}) {
        const char* was = std::getenv(name);
        saved.emplace_back(name, was ? std::optional<std::string>(was) : std::nullopt);
        unsetenv(name);
    }
    setenv("LANG", "de_DE.UTF-8", 1);
    use_locale_with_c_numbers();
    const std::string messages = setlocale(LC_MESSAGES, nullptr);
    const std::string numeric = setlocale(LC_NUMERIC, nullptr);
    const std::string point = localeconv()->decimal_point;
    setlocale(LC_ALL, "C");
    for (const auto& [name, was] : saved) {
        if (was)
            setenv(name, was->c_str(), 1);
        else
            unsetenv(name);
    }
    if (messages == "C" && !std::getenv("LOCPATH"))
        GTEST_SKIP() << "de_DE.UTF-8 is not installed: make it with localedef and name its "
                        "folder in LOCPATH";
    EXPECT_EQ(messages, "de_DE.UTF-8");
    EXPECT_EQ(numeric, "C");
    EXPECT_EQ(point, ".");
}

}  // namespace
}  // namespace vorlo
