// The venue adapter's pure readers, against the shapes the venues document.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>

#include "exchange/venue/unified.h"

namespace vorlo::exchange {
namespace {

TEST(UnifiedRead, ContractsRoundDownToWholeSteps) {
    struct Case {
        double qty, size, step, want;
    } cases[] = {
        {1.0, 0.01, 1, 100},        {0.03, 1, 0.01, 0.03},   {0.0299999999, 1, 0.01, 0.03},
        {0.0299999, 1, 0.01, 0.02}, {0.0299, 1, 0.01, 0.02}, {0.3, 1, 0.1, 0.3},
        {0.004, 1, 0.01, 0},        {0.0123, 1, 0, 0.0123},
    };
    for (const auto& c : cases) EXPECT_EQ(contracts_for(c.qty, c.size, c.step), c.want) << c.qty;
}

// Each venue's form of a client order id; Gate's whole text stays within the
// 28 characters its client accepts.
TEST(UnifiedRead, ClientOrderIdsInEachVenuesForm) {
    using caps::ClientIdStyle;
    struct Case {
        ClientIdStyle style;
        std::string id, sent;
    } cases[] = {
        {ClientIdStyle::Plain, "os1-2-3", "os1x2x3"},
        {ClientIdStyle::Plain, std::string(40, 'a'), std::string(32, 'a')},
        {ClientIdStyle::TPrefixed, "oemanualtv0123456789abcdef01234567",
         "t-oemanualtv0123456789abcdef"},
        {ClientIdStyle::TPrefixed, "t-op1.2_3", "t-op123"},
        {ClientIdStyle::TPrefixed, "t-" + std::string(30, 'b'), "t-" + std::string(26, 'b')},
        {ClientIdStyle::Numeric, "12345678901234", "12345678901234"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(caps::client_id_for(c.style, c.id), c.sent) << c.id;
        EXPECT_LE(caps::client_id_for(c.style, c.id).size(), 32u) << c.id;
    }
    const std::string woo = caps::client_id_for(ClientIdStyle::Numeric, "oe-not-a-number");
    EXPECT_LE(woo.size(), 14u);
    EXPECT_EQ(woo.find_first_not_of("0123456789"), std::string::npos);
}

// Every protective client id fits its venue as the venue documents it, and
// reads back as the same ticket and the same copy: signal and mirror owners,
// today's ticket and the largest ones, a first placing and the largest copy.
// Documented: Binance 36 (letters, digits, ".:/_-"), Bybit 36, OKX 32 (case-
// sensitive letters and digits), Bitget, BingX 40, Deribit 64 (sent at most
// 32 of letters and digits), Gate "t-" and 28 (its client takes 26), WOO X a
// number (sent at most 14 digits).
TEST(UnifiedRead, ProtectiveIdsFitEveryVenueAndReadBackWhole) {
    struct Venue {
        const char* id;
        size_t limit;  // of what follows Gate's "t-" there
    } venues[] = {{"bybit", 32}, {"okx", 32}, {"bitget", 32}, {"gate", 26},
                  {"bingx", 32}, {"woo", 14}, {"deribit", 32}};
    const std::string mirror = mirror_owner("sb_zz9Yq8Xw7V");
    // Unix ms × 10 (+ 1 for a take-profit): today's, the largest of 14 digits,
    // and the largest the short form carries behind a mirror's owner.
    const int64_t tickets[] = {17'987'616'001'230, 99'999'999'999'991,
                               13'537'086'546'263'551};  // 62^9 - 1
    const uint32_t copies[] = {0, 1, 9, 10, 15, 16, 61, 62, 1'000'000, UINT32_MAX};
    HeldPosition held{true, 1, 65'000};
    for (const auto& v : venues) {
        const caps::VenueCaps& row = *caps::caps(v.id);
        for (const std::string owner : {std::string(kSignalOwner), mirror})
            for (int64_t ticket : tickets)
                for (uint32_t copy : copies) {
                    const std::string id = generic::protective_client_id(row, ticket, copy, owner);
                    SCOPED_TRACE(std::string(v.id) + " " + id);
                    std::string_view body = id;
                    if (std::string_view(v.id) == "gate") {
                        ASSERT_TRUE(body.starts_with("t-"));
                        body.remove_prefix(2);
                    }
                    EXPECT_LE(body.size(), v.limit);
                    for (char c : body)
                        EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << c;
                    // WOO X's numbers cannot be read back: a copy is known
                    // by matching its own number, up to the 15th.
                    if (std::string_view(v.id) == "woo" && copy > 15) continue;
                    UnifiedOrder o;
                    o.id = "9001";
                    o.client_id = id;
                    o.stop_loss_price = 60'000;
                    auto rest = generic::resting(row, {o}, &held, ticket, owner);
                    ASSERT_EQ(rest.size(), 1u);
                    EXPECT_EQ(rest[0].retry, std::optional<uint32_t>(copy));
                    EXPECT_TRUE(generic::resting(row, {o}, &held, ticket + 10, owner)[0].retry ==
                                std::nullopt);
                    if (std::string_view(v.id) == "woo") continue;
                    EXPECT_EQ(owner_of(id), owner);
                    EXPECT_EQ(ticket_of(id, owner), ticket);
                    EXPECT_EQ(copy_of(id, owner), copy);
                }
    }
    // Binance holds the first placing under "{owner}{ticket}" as it is.
    for (const std::string owner : {std::string(kSignalOwner), mirror}) {
        const std::string id = protective_client_id(tickets[2], owner);
        EXPECT_LE(id.size(), 36u);
        EXPECT_EQ(ticket_of(id, owner), tickets[2]);
    }
    // Ids of the long form, stored before, still read as they were written.
    const std::string t = std::to_string(tickets[0]);
    EXPECT_EQ(copy_of("op" + t + "r10", "op"), 10u);
    EXPECT_EQ(copy_of("t-" + mirror + t + "r1", mirror), 1u);
    EXPECT_EQ(ticket_of(mirror + t + "r12", mirror), tickets[0]);
    EXPECT_EQ(owner_of("t-" + mirror + t), mirror);
    // The long form where it fits: a Gate signal stop's tenth copy.
    EXPECT_EQ(generic::protective_client_id(*caps::caps("gate"), tickets[0], 10),
              "t-op" + t + "r10");
    // What is no id of ours: too short, a leading zero, a number too large,
    // and ids someone else made that read as numbers short enough for the
    // decimal form (which is the only one written for them).
    for (const std::string& other : std::vector<std::string>{
             "op", "opK", "opB1", "opA0", "opB01a", "opAz1234567", "op" + t + "r", "opBZZZZZZZZ",
             "opK" + std::string(11, 'Z') + "1", "opL" + std::string(12, '1'), "openlong1",
             "opEnLong1", "opB1a1", "opI" + std::string(9, 'z') + "1"})
        EXPECT_EQ(ticket_of(other, "op"), std::nullopt) << other;
}

TEST(UnifiedRead, StepDecimals) {
    EXPECT_EQ(step_decimals(0.001), 3u);
    EXPECT_EQ(step_decimals(0.5), 1u);
    EXPECT_EQ(step_decimals(10), 0u);
    EXPECT_EQ(step_decimals(0.00000001), 8u);
    EXPECT_EQ(step_decimals(0.30000000000000004), 1u);
    EXPECT_EQ(step_decimals(0.0000000000004), 0u);
}

TEST(UnifiedRead, OrderIdsAsNumbers) {
    EXPECT_EQ(id_hash("12345"), 12345);
    EXPECT_EQ(id_hash("-1"), -1);
    EXPECT_EQ(id_hash(""), 7347990519673328018);
    EXPECT_EQ(id_hash("abc"), 8327104087692716965);
    EXPECT_GE(id_hash("+"), 0);  // a sign alone is hashed
    EXPECT_GE(id_hash("99999999999999999999"), 0);
}

TEST(UnifiedRead, MarketRecord) {
    Json m = Json::parse(R"({"symbol":"BTC/USDT:USDT","id":"BTC_USDT","swap":true,"linear":true,
        "contractSize":"0.01","limits":{"amount":{"min":1}},"precision":{"price":0.1}})");
    MarketInfo i = market_info(m);
    EXPECT_DOUBLE_EQ(i.contract_size, 0.01);
    EXPECT_DOUBLE_EQ(i.rules.min_qty, 0.01);
    EXPECT_DOUBLE_EQ(i.rules.step_size, 0.01);
    EXPECT_FALSE(i.rules.market_max_qty.has_value());
    EXPECT_TRUE(i.rules.trading);
    m["linear"] = false;
    EXPECT_FALSE(market_info(m).rules.trading);
    m["contractSize"] = "abc";
    EXPECT_DOUBLE_EQ(market_info(m).contract_size, 1);
}

// A number text that overflows, or names infinity or not-a-number, is no
// amount or price: the reader treats it as absent.
TEST(UnifiedRead, ANumberThatIsNotFiniteIsAbsent) {
    for (const char* text : {"3333333333333E3333", "-1e309", "inf", "nan"}) {
        SCOPED_TRACE(text);
        Json v = {{"id", "7"}, {"price", text}, {"amount", text}, {"average", text}};
        UnifiedOrder o = order_record(v);
        EXPECT_FALSE(o.price);
        EXPECT_FALSE(o.amount);
        EXPECT_FALSE(o.average);
        Json held = Json::array({{{"symbol", "BTC/USDT:USDT"}, {"contracts", text}}});
        EXPECT_FALSE(unified::held_in(held, "BTC/USDT:USDT"));
    }
    UnifiedOrder o = order_record(Json{{"id", "7"}, {"price", "65000.5"}});
    EXPECT_EQ(o.price, 65000.5);
}

TEST(UnifiedRead, BinanceStatusWords) {
    auto st = [](std::optional<std::string> s, std::optional<double> filled) {
        UnifiedOrder o;
        o.status = std::move(s);
        o.filled = filled;
        return binance_status(o);
    };
    EXPECT_EQ(st(std::nullopt, 1), "NEW");
    EXPECT_EQ(st("open", 0), "NEW");
    EXPECT_EQ(st("open", 1), "PARTIALLY_FILLED");
    EXPECT_EQ(st("closed", std::nullopt), "FILLED");
    EXPECT_EQ(st("canceled", 1), "PARTIALLY_FILLED");
    EXPECT_EQ(st("canceled", std::nullopt), "CANCELED");
    EXPECT_EQ(st("expired", 0), "EXPIRED");
    EXPECT_EQ(st("Closed", 0), "NEW");
}

TEST(UnifiedRead, HedgeModeReaders) {
    auto j = [](const char* t) { return Json::parse(t); };
    EXPECT_EQ(unified::bybit_hedged(j(R"({"result":{"list":[]}})")), Tri::Unknown);
    EXPECT_EQ(
        unified::bybit_hedged(j(R"({"result":{"list":[{"positionIdx":0},{"positionIdx":"0"}]}})")),
        Tri::No);
    EXPECT_EQ(
        unified::bybit_hedged(j(R"({"result":{"list":[{"positionIdx":0},{"positionIdx":1}]}})")),
        Tri::Yes);
    EXPECT_EQ(unified::bybit_hedged(
                  j(R"({"result":{"list":[{"positionIdx":"x"},{"positionIdx":"2"}]}})")),
              Tri::Yes);
    EXPECT_EQ(unified::raw_hedged("bitget", j(R"({"data":{"posMode":"hedge_mode"}})")), Tri::Yes);
    EXPECT_EQ(unified::raw_hedged("bitget", j(R"({"data":{"posMode":3}})")), Tri::No);
    EXPECT_EQ(unified::raw_hedged("bitget", j(R"({})")), Tri::Unknown);
    EXPECT_EQ(unified::raw_hedged("gate", j(R"({"position_mode":"single"})")), Tri::No);
    EXPECT_EQ(unified::raw_hedged("gate", j(R"({"position_mode":2})")), Tri::Yes);
    EXPECT_EQ(unified::raw_hedged("gate", j(R"({"in_dual_mode":true})")), Tri::Yes);
    EXPECT_EQ(unified::raw_hedged("gate", j(R"({"data":{"position_mode":"single"}})")),
              Tri::Unknown);
    EXPECT_EQ(unified::raw_hedged("woo", j(R"({"data":{"positionMode":"one_way"}})")), Tri::Yes);
    EXPECT_EQ(unified::raw_hedged("woo", j(R"({"data":{"positionMode":"ONE_WAY"}})")), Tri::No);
}

// Bybit's order history rows, as the venue documents them: only the order
// the position's own level became counts as its fire, and only from the
// moment the level was placed.
TEST(UnifiedRead, BybitLevelFiresOnlyAsTheOrderItBecame) {
    struct Row {
        const char* what;
        const char* status;
        const char* stop_type;
        const char* create_type;
        int64_t updated;
        bool stop, take_profit;
    } rows[] = {
        {"the stop level", "Filled", "StopLoss", "CreateByStopLoss", 2'000, true, false},
        {"told by how it was made", "Filled", "", "CreateByStopLoss", 2'000, true, false},
        {"the take-profit level", "Filled", "TakeProfit", "CreateByTakeProfit", 2'000, false, true},
        {"the entry", "Filled", "", "CreateByUser", 2'000, false, false},
        {"the user's conditional order", "Filled", "Stop", "CreateByUser", 2'000, false, false},
        {"a partial level", "Filled", "PartialStopLoss", "CreateByPartialStopLoss", 2'000, false,
         false},
        {"not filled", "Deactivated", "StopLoss", "CreateByStopLoss", 2'000, false, false},
        {"an earlier position's", "Filled", "StopLoss", "CreateByStopLoss", 999, false, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const Json h = {{"retCode", 0},
                        {"result",
                         {{"list", Json::array({{{"orderId", "a1"},
                                                 {"orderLinkId", ""},
                                                 {"orderStatus", r.status},
                                                 {"stopOrderType", r.stop_type},
                                                 {"createType", r.create_type},
                                                 {"createdTime", "500"},
                                                 {"updatedTime", std::to_string(r.updated)}}})}}}};
        EXPECT_EQ(unified::bybit_level_fired(h, false, 1'000), r.stop);
        EXPECT_EQ(unified::bybit_level_fired(h, true, 1'000), r.take_profit);
    }
    EXPECT_FALSE(unified::bybit_level_fired(Json::parse(R"({"result":{}})"), false, 0));
}

TEST(UnifiedRead, KeyPermissionReaders) {
    auto j = [](const char* t) { return Json::parse(t); };
    auto by = unified::bybit_perms(
        j(R"({"result":{"readOnly":1,"permissions":{"ContractTrade":["Order"]}}})"));
    EXPECT_FALSE(by.trade);
    by = unified::bybit_perms(j(
        R"({"result":{"readOnly":"0","permissions":{"Derivatives":["DerivativesTrade"],"Wallet":["AccountTransfer"]}}})"));
    EXPECT_TRUE(by.trade);
    EXPECT_TRUE(by.transfer);
    EXPECT_FALSE(by.withdraw);
    auto okx = unified::okx_perms(j(R"({"data":[{"perm":"read_only,withdraw,trade"}]})"));
    EXPECT_TRUE(okx.trade && okx.withdraw && !okx.transfer);
    EXPECT_FALSE(keycheck::bitget(j(R"({"data":{"authorities":["coow"]}})"))->trade);
    auto g = keycheck::gate(
        j(R"([{"key":"k1","perms":[{"name":"Futures","read_only":false},{"name":"wallet"}]}])"),
        "k1");
    ASSERT_TRUE(g);
    EXPECT_TRUE(g->trade);
    EXPECT_FALSE(g->transfer);  // read_only missing does not count
    EXPECT_FALSE(keycheck::gate(j(R"([{"key":"other","perms":[]}])"), "k1"));
    EXPECT_FALSE(keycheck::bingx(j(R"({"data":{"enableFutures":"true"}})")));
    auto w = keycheck::woo(j(R"({"data":{"rows":[{"key":"k1","permissions":["TRADE","READ"]}]}})"),
                           "k1");
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->trade);
    auto d =
        keycheck::deribit(j(R"({"result":{"scope":"account:read trade:read_write wallet:read"}})"));
    EXPECT_TRUE(d->trade && !d->withdraw && !d->transfer);
    EXPECT_TRUE(keycheck::deribit(j(R"({"result":{"scope":"wallets:read_write"}})"))->withdraw);
    EXPECT_EQ(keycheck::nonce_text(255), "00000000000000ff");
    EXPECT_EQ(keycheck::truthy(Json("True")), Tri::Yes);
    EXPECT_EQ(keycheck::truthy(Json(1.5)), Tri::Unknown);
    EXPECT_EQ(keycheck::truthy(Json("yes")), Tri::Unknown);
}

TEST(UnifiedRead, DeribitSignatureSignsTimestampNonceAndEmptyData) {
    auto p = keycheck::deribit_auth_params("cid", "secret", 1700000000000, "00000000000000ff");
    ASSERT_EQ(p.size(), 6u);
    EXPECT_EQ(p[0], (std::pair<std::string, std::string>{"grant_type", "client_signature"}));
    EXPECT_EQ(p[4].second, "");
    EXPECT_EQ(p[5].second.size(), 64u);
}

TEST(UnifiedRead, RestingOrdersAndTheForeignRule) {
    const caps::VenueCaps& row = *caps::caps("gate");
    HeldPosition held{true, 0.01, 65000};
    auto order = [](std::string id, std::optional<std::string> cid, double trigger) {
        UnifiedOrder o;
        o.id = std::move(id);
        o.client_id = std::move(cid);
        o.trigger_price = trigger;
        o.side = "sell";
        return o;
    };
    std::vector<UnifiedOrder> orders = {order("1", "t-op17351234567890", 60000),
                                        order("2", "t-abc", 60000), order("3", std::nullopt, 70000),
                                        order("3", std::nullopt, 70000)};
    auto r = generic::resting(row, orders, &held, 1735123456789);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_FALSE(r[0].foreign);
    EXPECT_TRUE(r[1].foreign);
    EXPECT_TRUE(r[2].take_profit);
    EXPECT_FALSE(r[0].take_profit);
    EXPECT_EQ(find_ours(r, false)->id, "1");
    // A buy trigger against a long adds to it: not protective.
    orders[0].side = "buy";
    EXPECT_EQ(generic::resting(row, {orders[0]}, &held, std::nullopt).size(), 0u);
}

// Bitget's plans and Gate's price orders fire as a new order that carries a
// client id the venue made: the fire is found through the order the plan of
// ours names.
TEST(UnifiedRead, AnExecutedPlanFiresThroughTheOrderItNames) {
    for (const char* venue : {"bitget", "gate"}) {
        SCOPED_TRACE(venue);
        const caps::VenueCaps& row = *caps::caps(venue);
        const int64_t placed = 1735123456789, id = placed * 10 + 1;
        UnifiedOrder plan;
        plan.id = "p1";
        plan.client_id = generic::protective_client_id(row, id, 0);
        plan.status = "closed";
        plan.executed_id = "e1";
        plan.timestamp = placed + 5;
        UnifiedOrder sent;
        sent.id = "e1";
        sent.client_id = "1147494792678776845";
        sent.status = "closed";
        sent.filled = 0.01;
        sent.timestamp = placed + 9;
        EXPECT_EQ(generic::executed_as(row, {sent, plan}, id, placed),
                  std::optional<std::string>("e1"));
        EXPECT_TRUE(generic::fired_in(row, {sent, plan}, id, true, placed));
        // The venue's order alone is nobody's, and an unfilled one never fired.
        EXPECT_FALSE(generic::fired_in(row, {sent}, id, true, placed));
        UnifiedOrder unfilled = sent;
        unfilled.filled = 0;
        EXPECT_FALSE(generic::fired_in(row, {unfilled, plan}, id, true, placed));
        // A plan of another protective order, a cancelled one, or one older
        // than the placement names nothing of ours.
        EXPECT_FALSE(generic::executed_as(row, {plan}, id + 10, placed));
        UnifiedOrder cancelled = plan;
        cancelled.status = "canceled";
        EXPECT_FALSE(generic::executed_as(row, {cancelled}, id, placed));
        EXPECT_FALSE(generic::executed_as(row, {plan}, id, placed + 6));
    }
}

TEST(UnifiedRead, HeldPositionAndSymbols) {
    Json list = Json::parse(R"([{"symbol":"BTC/USDT:USDT","contracts":0},
        {"symbol":"ETH/USDT:USDT","contracts":5},
        {"symbol":"BTC/USDT:USDT","contracts":3,"contractSize":0.001,"side":"short","entryPrice":65000}])");
    auto h = unified::held_in(list, "BTC/USDT:USDT");
    ASSERT_TRUE(h);
    EXPECT_FALSE(h->is_long);
    EXPECT_DOUBLE_EQ(h->size, 0.003);
    EXPECT_EQ(exchange_symbol("BTC/USDC:USDC"), "BTCUSDT");
    EXPECT_EQ(exchange_symbol("BTCUSDT"), "BTCUSDT");
    EXPECT_EQ(unified::number_text(65000.0), "65000");
    EXPECT_EQ(unified::number_text(0.0000123), "0.0000123");
    EXPECT_EQ(unified::number_text(0.1), "0.1");
}

}  // namespace
}  // namespace vorlo::exchange
