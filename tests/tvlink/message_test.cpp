#include <gtest/gtest.h>

#include "tvlink/message.h"

using namespace vorlo;
using namespace vorlo::tvlink::message;

namespace {

constexpr uint64_t kNow = 1'700'000'000'000;

AlertClock fresh() {
    return AlertClock{.received_at = kNow - 1000, .server_known = true, .server_now = kNow};
}

Decision run(std::string_view body, bool execute = true, AlertClock clock = fresh(),
             uint64_t stale = 120'000, bool test = false) {
    return decide(body, test, execute, clock, stale);
}

std::string code_of(const Decision& d) {
    if (auto* r = std::get_if<Refused>(&d)) return r->code;
    return "<alert>";
}

const Alert& alert_of(const Decision& d) {
    return std::get<Alert>(d);
}

}  // namespace

TEST(TvMessage, ReadsAnIndicatorAlert) {
    auto d = run(R"({"action": " BUY ", "symbol": "BINANCE:ethusdt.p", "price": "3012.5",
                     "size_usdt": 25, "tp_pct": "2.5", "sl": 2900, "passphrase": " pw ",
                     "id": 123456})");
    ASSERT_EQ(code_of(d), "<alert>");
    const Alert& a = alert_of(d);
    EXPECT_EQ(a.action, Action::Buy);
    EXPECT_EQ(a.symbol, "ETHUSDT");
    EXPECT_TRUE(a.perp);
    EXPECT_FALSE(a.spot);
    EXPECT_EQ(a.price, 3012.5);
    EXPECT_EQ(a.size_usdt, 25);
    EXPECT_EQ(a.tp, Level::pct(2.5));
    EXPECT_EQ(a.sl, Level::price(2900));
    EXPECT_EQ(a.passphrase, " pw ");
    EXPECT_EQ(a.id, "123456");
    EXPECT_FALSE(a.position);
}

TEST(TvMessage, AlertMessageFillsTheBody) {
    auto d = run(
        R"({"alert_message": "{\"action\":\"sell\",\"symbol\":\"BTCUSDT\",\"tp_pct\":2,\"sl_pct\":1}"})");
    ASSERT_EQ(code_of(d), "<alert>");
    EXPECT_EQ(alert_of(d).action, Action::Sell);
    EXPECT_EQ(alert_of(d).sl, Level::pct(1));

    // A blank outer value is replaced; a given one (even refused) stands.
    auto blank = run(R"({"action": "buy", "symbol": "BTCUSDT", "tp_pct": 1, "sl_pct": 1,
                         "price": "", "alert_message": {"price": 101}})");
    EXPECT_EQ(alert_of(blank).price, 101);
    auto zero = run(R"({"action": "buy", "symbol": "BTCUSDT", "tp_pct": 1, "sl_pct": 1,
                        "price": 0, "alert_message": {"price": 101}})");
    EXPECT_EQ(code_of(zero), "tvBadMessage");
    // Anything else under alert_message is dropped.
    EXPECT_EQ(code_of(run(R"({"action": "buy", "symbol": "BTCUSDT", "tp_pct": 1, "sl_pct": 1,
                              "alert_message": "not json"})")),
              "<alert>");
}

TEST(TvMessage, Refusals) {
    const std::pair<const char*, const char*> cases[] = {
        {"[1]", "tvBadMessage"},
        {"not json", "tvBadMessage"},
        {R"({"symbol": "BTCUSDT"})", "tvBadMessage"},
        {R"({"action": "exit", "symbol": "BTCUSDT"})", "tvBadMessage"},
        {R"({"action": 1, "symbol": "BTCUSDT"})", "tvBadMessage"},
        {R"({"action": "close", "market_position": "flat", "symbol": "BTCUSDT"})", "tvBadMessage"},
        {R"({"action": "buy", "market_position": "sideways", "symbol": "BTCUSDT"})",
         "tvBadPosition"},
        {R"({"action": "buy", "market_position": 3, "symbol": "BTCUSDT"})", "tvBadPosition"},
        {R"({"action": "buy", "symbol": "  "})", "tvBadMessage"},
        {R"({"action": "buy", "symbol": "BTC"})", "tradeSymbolInvalid"},
        {R"({"action": "buy", "symbol": "ETHUSDT.P", "bot": "spot"})", "tvPerpOnSpot"},
        {R"({"action": "buy", "symbol": "ETHUSDT", "bot": "margin"})", "tradeBotKind"},
        {R"({"action": "buy", "symbol": "ETHUSDT", "bot": 2})", "tvBadMessage"},
        {R"({"action": "buy", "symbol": "ETHUSDT", "passphrase": 5})", "tvBadMessage"},
        {R"({"action": "buy", "symbol": "ETHUSDT", "id": {}})", "tvBadMessage"},
        {R"({"action": "buy", "symbol": "ETHUSDT", "price": -1})", "tvBadMessage"},
        {R"({"action": "buy", "symbol": "ETHUSDT", "price": "x"})", "tvBadMessage"},
        {R"({"action": "sell", "symbol": "ETHUSDT", "bot": "spot", "tp_pct": 1, "sl_pct": 1})",
         "spotLongOnly"},
        {R"({"action": "buy", "symbol": "ETHUSDT", "size_usdt": "x", "tp_pct": 1, "sl_pct": 1})",
         "tvBadMessage"},
        {R"({"action": "buy", "symbol": "ETHUSDT", "size_usdt": 0, "tp_pct": 1, "sl_pct": 1})",
         "tradeSizeInvalid"},
        {R"({"action": "buy", "symbol": "ETHUSDT", "tp": 65000, "tp_pct": 2, "sl_pct": 1})",
         "tvBadLevels"},
        {R"({"action": "buy", "symbol": "ETHUSDT", "tp_pct": -2, "sl_pct": 1})", "tvBadLevels"},
        {R"({"action": "buy", "symbol": "ETHUSDT", "tp_pct": 2})", "tvBadLevels"},
        {R"({"action": "buy", "symbol": "ETHUSDT", "tp_pct": 2, "sl_pct": 100})", "tvBadLevels"},
        {R"({"action": "sell", "symbol": "ETHUSDT", "tp_pct": 100, "sl_pct": 1})", "tvBadLevels"},
        {R"({"action": "sell", "market_position": "short", "symbol": "ETHUSDT", "tp_pct": 150})",
         "tvBadLevels"},
    };
    for (const auto& [body, code] : cases) EXPECT_EQ(code_of(run(body)), code) << body;

    // A symbol refusal keeps the trimmed raw text, made safe to echo.
    auto sym = std::get<Refused>(run(R"({"action": "buy", "symbol": " BTC "})"));
    EXPECT_EQ(sym.symbol, "BTC");
    EXPECT_EQ(sym.action, Action::Buy);
    auto longer = std::get<Refused>(run(
        R"({"action": "buy", "symbol": "\u0007AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA-"})"));
    EXPECT_EQ(longer.symbol, std::string(32, 'A'));
}

TEST(TvMessage, StrategyAlertsNeedNoLevels) {
    EXPECT_EQ(code_of(run(R"({"action": "buy", "symbol": "ETHUSDT"})")), "tvBadLevels");
    EXPECT_EQ(code_of(run(R"({"action": "buy", "market_position": "long", "symbol": "ETHUSDT"})")),
              "<alert>");
    // A sell that closes a long may carry a large percent target.
    EXPECT_EQ(code_of(run(R"({"action": "sell", "market_position": "long", "symbol": "ETHUSDT",
                              "tp_pct": 150})")),
              "<alert>");
    auto close = run(R"({"action": "close", "symbol": "ETHUSDT", "size_usdt": "junk"})");
    EXPECT_EQ(alert_of(close).action, Action::Close);
}

TEST(TvMessage, IdsAreCutTo64Characters) {
    std::string id(100, 'x');
    auto d = run(R"({"action": "close", "symbol": "ETHUSDT", "id": ")" + id + R"("})");
    EXPECT_EQ(alert_of(d).id, std::string(64, 'x'));
    EXPECT_FALSE(alert_of(run(R"({"action": "close", "symbol": "ETHUSDT", "id": "  "})")).id);
}

TEST(TvMessage, DecisionRules) {
    const char* body = R"({"action": "close", "symbol": "ETHUSDT"})";
    EXPECT_EQ(code_of(run(body, /*execute=*/false)), "received");
    auto offline = fresh();
    offline.offline = true;
    EXPECT_EQ(code_of(run(body, true, offline)), "tvExpiredOffline");
    auto unknown = fresh();
    unknown.server_known = false;
    EXPECT_EQ(code_of(run(body, true, unknown)), "tvServerTimeMissing");
    auto no_receipt = fresh();
    no_receipt.received_at.reset();
    EXPECT_EQ(code_of(run(body, true, no_receipt)), "tvExpired");

    // Age windows: exactly at the limit passes, one millisecond over does not.
    struct Age {
        uint64_t age;
        uint64_t stale;
        const char* code;
    };
    for (auto [age, stale, code] :
         {Age{120'000, 120'000, "<alert>"}, Age{121'000, 120'000, "tvExpired"},
          Age{30'001, 30'000, "tvExpired"}, Age{0, 30'000, "<alert>"}}) {
        AlertClock c{.received_at = kNow - age, .server_known = true, .server_now = kNow};
        EXPECT_EQ(code_of(run(body, true, c, stale)), code) << age;
    }
    // A receipt after the service's now counts as age 0.
    AlertClock ahead{.received_at = kNow + 5000, .server_known = true, .server_now = kNow};
    EXPECT_EQ(code_of(run(body, true, ahead, 1)), "<alert>");

    // Held before this folder's link began: never acted on, however fresh.
    for (auto [before, code] : {std::pair{true, "tvBeforeLink"}, {false, "<alert>"}}) {
        auto c = fresh();
        c.before_link = before;
        EXPECT_EQ(code_of(run(body, true, c)), code) << before;
    }
}

TEST(TvMessage, TestBodies) {
    auto live = std::get<Refused>(run(R"({"action": "close", "symbol": "ETHUSDT", "test": true})"));
    EXPECT_EQ(live.code, "tvTestOnly");
    EXPECT_EQ(live.symbol, "ETHUSDT");
    EXPECT_EQ(code_of(run(R"({"action": "close", "symbol": "ETHUSDT", "test": "true"})")),
              "<alert>");
    // A test delivery never acts, whatever its body says.
    for (const char* body : {R"({"action": "close", "symbol": "ETHUSDT", "test": true})",
                             R"({"action": "close", "symbol": "ETHUSDT"})"}) {
        auto flagged = std::get<Refused>(run(body, true, fresh(), 120'000, /*test=*/true));
        EXPECT_EQ(flagged.code, "tvTestOnly") << body;
        EXPECT_EQ(flagged.symbol, "ETHUSDT") << body;
        EXPECT_EQ(flagged.action, Action::Close) << body;
    }
    // A test body is refused as such even when it would not parse.
    auto broken = std::get<Refused>(run(R"({"action": "buy", "symbol": "BTC", "test": true})"));
    EXPECT_EQ(broken.code, "tvTestOnly");
    EXPECT_EQ(broken.symbol, "BTC");
}

TEST(TvMessage, PlanTable) {
    using K = Plan::Kind;
    const auto L = Direction::Long, S = Direction::Short;
    struct Row {
        std::optional<Position> position;
        Action action;
        std::optional<Direction> held;
        std::variant<Plan, const char*> want;
    };
    const std::optional<Direction> none;
    const Row rows[] = {
        {{}, Action::Buy, L, "tvAlreadyOpen"},
        {{}, Action::Buy, S, "tvOppositeOpen"},
        {{}, Action::Buy, none, Plan{K::Open, L}},
        {{}, Action::Sell, L, "tvOppositeOpen"},
        {{}, Action::Sell, S, "tvAlreadyOpen"},
        {{}, Action::Sell, none, Plan{K::Open, S}},
        {{}, Action::Close, L, Plan{K::Close, L}},
        {{}, Action::Close, S, Plan{K::Close, L}},
        {{}, Action::Close, none, "tvNothingToClose"},
        {Position::Long, Action::Buy, L, "tvAlreadyOpen"},
        {Position::Long, Action::Buy, S, Plan{K::Flip, L}},
        {Position::Long, Action::Buy, none, Plan{K::Open, L}},
        {Position::Long, Action::Sell, L, "tvPartialExit"},
        {Position::Long, Action::Sell, none, "tvPartialExit"},
        {Position::Short, Action::Buy, S, "tvPartialExit"},
        {Position::Short, Action::Sell, L, Plan{K::Flip, S}},
        {Position::Short, Action::Sell, S, "tvAlreadyOpen"},
        {Position::Short, Action::Sell, none, Plan{K::Open, S}},
        {Position::Flat, Action::Buy, L, "tvStrategyMismatch"},
        {Position::Flat, Action::Buy, S, Plan{K::Close, L}},
        {Position::Flat, Action::Buy, none, "tvNothingToClose"},
        {Position::Flat, Action::Sell, L, Plan{K::Close, L}},
        {Position::Flat, Action::Sell, S, "tvStrategyMismatch"},
        {Position::Flat, Action::Sell, none, "tvNothingToClose"},
    };
    for (const auto& r : rows) {
        Alert a;
        a.action = r.action;
        a.position = r.position;
        auto got = plan(a, r.held);
        std::string where = std::string(text(r.action)) + " at " +
                            (r.position ? std::string(text(*r.position)) : "none") + " holding " +
                            (r.held ? (*r.held == L ? "long" : "short") : "none");
        if (auto* p = std::get_if<Plan>(&r.want)) {
            ASSERT_TRUE(got.ok()) << where << ": " << got.error();
            EXPECT_EQ(got->kind, p->kind) << where;
            if (p->kind != K::Close) {
                EXPECT_EQ(got->side, p->side) << where;
            }
        } else {
            ASSERT_FALSE(got.ok()) << where;
            EXPECT_EQ(got.error(), std::get<const char*>(r.want)) << where;
        }
    }
}

TEST(TvMessage, TvSymbols) {
    EXPECT_EQ(*read_tv_symbol(" binance:ethusdt.p "), std::make_pair(std::string("ETHUSDT"), true));
    EXPECT_EQ(*read_tv_symbol("BTCUSDTPERP"), std::make_pair(std::string("BTCUSDT"), true));
    EXPECT_EQ(*read_tv_symbol("A:B:solusdt"), std::make_pair(std::string("SOLUSDT"), false));
    EXPECT_EQ(read_tv_symbol("PERP").error(), "tradeSymbolInvalid");
    EXPECT_EQ(read_tv_symbol("ETH/USDT").error(), "tradeSymbolInvalid");
}
