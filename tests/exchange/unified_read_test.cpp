// The venue adapter's pure readers, against the shapes the venues document.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>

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
// number (sent at most 14 digits). By itself, without its ticket, an id is
// read as the owner's in its checked form: every signal id of today's
// tickets, a mirror's up to copy 3843 on Gate and every copy elsewhere;
// that form is keyed with the install's part, so it is the install's own
// even without its ticket.
TEST(UnifiedRead, ProtectiveIdsFitEveryVenueAndReadBackWhole) {
    struct Venue {
        const char* id;
        size_t limit;  // of what follows Gate's "t-" there
    } venues[] = {{"bybit", 32}, {"okx", 32}, {"bitget", 32}, {"gate", 26},
                  {"bingx", 32}, {"woo", 14}, {"deribit", 32}};
    const std::string mirror = mirror_owner("sb_zz9Yq8Xw7V");
    // Unix ms × 10 (+ 1 for a take-profit): today's, the largest of 14 digits,
    // and one past the checked form's (62^9 - 1).
    const int64_t tickets[] = {17'987'616'001'230, 99'999'999'999'991, 13'537'086'546'263'551};
    const uint32_t copies[] = {0, 1, 9, 10, 15, 16, 61, 62, 3'843, 3'844, 1'000'000, UINT32_MAX};
    HeldPosition held{true, 1, 65'000};
    for (const auto& v : venues) {
        const caps::VenueCaps& row = *caps::caps(v.id);
        const bool gate = std::string_view(v.id) == "gate";
        for (const std::string& owner : {std::string(kSignalOwner), mirror})
            for (int64_t ticket : tickets)
                for (uint32_t copy : copies) {
                    OwnTickets made;
                    const IdPart part = made.part();
                    const std::string id =
                        generic::protective_client_id(row, ticket, copy, owner, part);
                    SCOPED_TRACE(std::string(v.id) + " " + id);
                    std::string_view body = id;
                    if (gate) {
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
                    auto rest = generic::resting(row, {o}, &held, ticket, owner, &made);
                    ASSERT_EQ(rest.size(), 1u);
                    EXPECT_EQ(rest[0].retry, std::optional<uint32_t>(copy));
                    EXPECT_TRUE(
                        generic::resting(row, {o}, &held, ticket + 10, owner, &made)[0].retry ==
                        std::nullopt);
                    // Keyed under another install's part the same ticket is
                    // not this one's.
                    OwnTickets other;
                    const std::string theirs =
                        generic::protective_client_id(row, ticket, copy, owner, other.part());
                    o.client_id = theirs;
                    if (theirs != id) {
                        EXPECT_TRUE(
                            generic::resting(row, {o}, &held, ticket, owner, &made)[0].retry ==
                            std::nullopt)
                            << theirs;
                    }
                    o.client_id = id;
                    if (std::string_view(v.id) == "woo") {
                        // Its number is known only to the install that made
                        // the ticket, which makes the number again.
                        EXPECT_EQ(generic::proven_own(row, id, OwnTickets{}), std::nullopt);
                        EXPECT_EQ(generic::proven_own(row, id, made), std::nullopt);
                        made.record(owner, ticket);
                        const IdPart keyed = ticket < tickets[2] ? part : kNoPart;
                        EXPECT_EQ(generic::proven_own(row, id, made),
                                  std::optional(ProtectiveName{owner, ticket, copy, keyed}));
                        continue;
                    }
                    // Another install writes this very id for a ticket it
                    // made: never this one's.
                    EXPECT_EQ(generic::proven_own(row, id, OwnTickets{}), std::nullopt);
                    // Read back by itself in every form written but the
                    // decimal one past the checked form's tickets: the
                    // checked one keyed, the others under a ticket made.
                    const bool long_decimal =
                        ticket >= tickets[2] &&
                        id == caps::client_id_for(row.client_id_style,
                                                  decimal_client_id(ticket, copy, owner));
                    const bool checked =
                        ticket < tickets[2] && (owner == kSignalOwner || copy <= 3'843 || !gate);
                    const ProtectiveName name{owner, ticket, copy, checked ? part : kNoPart};
                    EXPECT_EQ(generic::proven_own(row, id, made),
                              checked ? std::optional(name) : std::nullopt);
                    made.record(owner, ticket);
                    EXPECT_EQ(generic::proven_own(row, id, made),
                              long_decimal ? std::nullopt : std::optional(name));
                    if (checked) {
                        EXPECT_EQ(read_protective_id(id, gate, made.parts()), name);
                        EXPECT_EQ(read_protective_id(id, gate, other.parts()), std::nullopt);
                    }
                }
    }
    // Binance holds the first placing as it is.
    const IdPart parts[] = {0x5eedf00d12345678ULL};
    for (const std::string& owner : {std::string(kSignalOwner), mirror})
        for (int64_t ticket : tickets) {
            const std::string id = protective_client_id(ticket, owner, parts[0]);
            EXPECT_LE(id.size(), 36u);
            EXPECT_EQ(copy_named(id, owner, ticket, false, parts), 0u);
            if (ticket < tickets[2]) {
                EXPECT_EQ(ticket_of(id, owner, false, parts), ticket);
                EXPECT_EQ(ticket_of(id, owner, false, {}), std::nullopt);
            }
        }
}

// Ids earlier versions wrote still name what they named, each only in the
// spelling that was written: the decimal ones by themselves, the short ones
// (a copy too long in decimal for the venue) by their ticket.
TEST(UnifiedRead, IdsOfEarlierVersionsStillReadAsWritten) {
    const std::string mirror = mirror_owner("sb_zz9Yq8Xw7V");
    const int64_t ticket = 17'987'616'001'230;
    const std::string t = std::to_string(ticket);
    // Read with the install's part as without one.
    const IdPart part = 0x5eedf00d12345678ULL;
    for (const std::vector<IdPart>& parts : {std::vector<IdPart>{}, std::vector<IdPart>{part}}) {
        EXPECT_EQ(copy_of("op" + t, "op", false, parts), 0u);
        EXPECT_EQ(copy_of("op" + t + "r10", "op", false, parts), 10u);
        EXPECT_EQ(copy_of("t-" + mirror + t + "r1", mirror, true, parts), 1u);
        EXPECT_EQ(ticket_of(mirror + t + "r12", mirror, false, parts), ticket);
        EXPECT_EQ(owner_of("t-" + mirror + t, true, parts), mirror);
        // The checked form, its check not yet keyed.
        const std::string unkeyed = protective_client_id(ticket, 2, mirror, 26, kNoPart);
        EXPECT_EQ(read_protective_id(unkeyed, false, parts),
                  (ProtectiveName{mirror, ticket, 2, kNoPart}));
        // Gate's tenth copy of a mirror's stop was written short: 26 characters
        // would not hold it in decimal.
        const std::string short_tenth = "t-" + mirror + "H56GhRCFwa";
        EXPECT_EQ(owner_of(short_tenth, true, parts), std::nullopt);
        EXPECT_EQ(copy_named(short_tenth, mirror, ticket, true, parts), 10u);
        EXPECT_EQ(copy_named(short_tenth, mirror, ticket + 10, true, parts), std::nullopt);
        for (const auto* row : {caps::caps("gate"), caps::caps("woo"), caps::caps("bitget")}) {
            SCOPED_TRACE(row->id);
            for (const std::string& id :
                 {"op" + t + "r3", protective_client_id(ticket, 3, "op", 26, kNoPart)}) {
                const std::string sent = caps::client_id_for(row->client_id_style, id);
                EXPECT_EQ(generic::named_copy(*row, sent, ticket, "op", parts), 3u) << id;
            }
        }
    }
    // OKX and Binance are asked under the id written now, then these.
    EXPECT_EQ(protective_client_ids(ticket, "op", std::vector<IdPart>{part}),
              (std::vector<std::string>{protective_client_id(ticket, "op", part),
                                        protective_client_id(ticket, "op", kNoPart), "op" + t}));
}

// What is no id of ours: too short, our owners followed by anything but the
// checked form or a decimal one spelled as written (leading zeros, a copy
// "r0"), Gate's "t-" where the venue adds none and its lack where it does,
// one character changed, and the short form by itself.
TEST(UnifiedRead, IdsLikeOursReadAsNoOnesOwn) {
    const std::string t = "17987616001230";
    const IdPart parts[] = {0x5eedf00d12345678ULL};
    const std::string ours = protective_client_id(17'987'616'001'230, "op", parts[0]);
    const std::string mirror = protective_client_id(17'987'616'001'230, "psWlzKqhFX", parts[0]);
    std::string changed = ours;
    changed[5] = changed[5] == 'a' ? 'b' : 'a';
    struct Case {
        std::string id;
        bool prefixed;
    } cases[] = {
        {"op", false},
        {"opv", false},
        {"op" + t + "r", false},
        {"op" + t + "r0", false},
        {"op" + t + "r01", false},
        {"op00" + t, false},
        {"op0017672256000000", false},
        {"t-op" + t, false},
        {"t-" + ours, false},
        {"op" + t, true},
        {ours, true},
        {changed, false},
        {ours + "1", false},
        {ours.substr(0, ours.size() - 1), false},
        {"psWlzKqhFY" + mirror.substr(10), false},
        {"opIwDqzTdowWN1Xz", false},
        {"psWlzKqhFXGgRrz7fd89K92", false},
        {"t-psWlzKqhFXGgRrz7fd89K92", true},
        {"openlong1", false},
        {"opEnLong1", false},
        {"opB1a1", false},
        {"opK" + std::string(11, 'Z') + "1", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_protective_id(c.id, c.prefixed, parts), std::nullopt) << c.id;
        EXPECT_EQ(copy_named(c.id, "op", 17'987'616'001'230, c.prefixed, parts), std::nullopt)
            << c.id;
    }
    EXPECT_TRUE(read_protective_id(ours, false, parts));
    EXPECT_TRUE(read_protective_id("t-" + ours, true, parts));
    EXPECT_TRUE(read_protective_id(mirror, false, parts));
    // Keyed under a part not given, they are no one's either.
    EXPECT_FALSE(read_protective_id(ours, false, {}));
    EXPECT_FALSE(read_protective_id(mirror, false, {}));
}

// Ids made at random in the shapes of ours: our owners followed by letters
// and digits (the mark of the checked form in front, or the old short
// form's capital letter behind a mirror's owner, at every length a checked
// id has), and decimal ones with leading zeros. Of a million of each shape
// none reads as the system's, by itself or behind Gate's "t-".
TEST(UnifiedRead, RandomIdsOfEveryShapeAreNoOnesOwn) {
    constexpr std::string_view kAlnum =
        "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    constexpr std::string_view kDecimal = "0123456789";
    uint64_t state = 0x9E3779B97F4A7C15ULL;  // the same ids on every run
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    const std::string mirror = mirror_owner("sb_zz9Yq8Xw7V");
    // Read as an install whose part is this one.
    const IdPart parts[] = {0x5eedf00d12345678ULL};
    struct Shape {
        std::string head;
        std::string_view tail_from;
        size_t tail_min, tail_max;
        bool capital_at_8 = false;  // the old short form's mark behind a mirror's owner
    } shapes[] = {
        {"op", kAlnum, 14, 14},         {"op", kAlnum, 16, 16}, {"opv", kAlnum, 13, 20},
        {mirror + "v", kAlnum, 13, 16}, {"ps", kAlnum, 8, 24},  {"ps", kAlnum, 21, 21, true},
        {"op00", kDecimal, 12, 16},
    };
    constexpr size_t kEach = 1'000'000;
    // "t-", then the id: read by itself, and as Gate holds it.
    char buf[64] = {'t', '-'};
    size_t read = 0;
    for (const auto& shape : shapes) {
        std::memcpy(buf + 2, shape.head.data(), shape.head.size());
        for (size_t i = 0; i < kEach; ++i) {
            uint64_t bits = next();
            const size_t n = shape.tail_min + bits % (shape.tail_max - shape.tail_min + 1);
            char* tail = buf + 2 + shape.head.size();
            for (size_t k = 0; k < n; ++k) {
                if (k % 8 == 0) bits = next();
                tail[k] = shape.tail_from[(bits & 0xFF) % shape.tail_from.size()];
                bits >>= 8;
            }
            if (shape.capital_at_8) tail[8] = static_cast<char>('A' + next() % 11);
            const std::string_view gate(buf, 2 + shape.head.size() + n);
            const std::string_view id = gate.substr(2);
            if (read_protective_id(id, false, parts) || read_protective_id(gate, true, parts)) {
                ADD_FAILURE() << id;
                ++read;
            }
        }
    }
    EXPECT_EQ(read, 0u);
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

// The margin mode and leverage the position-mode reads show, in the shapes
// the venues document: Bybit's leverage of the one-way row (its "tradeMode"
// is the symbol's margin mode only on a classic account, always 0 on a
// unified one), Bitget's account of the symbol with its levers as texts or
// numbers.
TEST(UnifiedRead, TheSettingsAPositionModeReadShows) {
    const auto j = [](const char* s) { return Json::parse(s); };
    const struct {
        const char* venue;
        const char* answer;
        std::optional<SymbolSetting> shown;
    } cases[] = {
        {"bybit",
         R"({"result":{"list":[{"symbol":"ETHUSDT","positionIdx":0,"leverage":"5",)"
         R"("tradeMode":0}]}})",
         SymbolSetting{"ETHUSDT", false, 5}},
        {"bybit",
         R"({"result":{"list":[{"symbol":"ETHUSDT","positionIdx":0,"leverage":"12.5",)"
         R"("tradeMode":1}]}})",
         SymbolSetting{"ETHUSDT", true, 0}},
        {"bybit", R"({"result":{"list":[{"symbol":"ETHUSDT","positionIdx":1,"leverage":"5"}]}})",
         std::nullopt},
        {"bybit", R"({"result":{"list":[{"symbol":"BTCUSDT","positionIdx":0,"leverage":"5"}]}})",
         std::nullopt},
        {"bitget",
         R"({"data":{"marginMode":"isolated","isolatedLongLever":"5","isolatedShortLever":"5",)"
         R"("crossedMarginLeverage":"20"}})",
         SymbolSetting{"ETHUSDT", true, 5}},
        {"bitget",
         R"({"data":{"marginMode":"isolated","isolatedLongLever":14,"isolatedShortLever":14}})",
         SymbolSetting{"ETHUSDT", true, 14}},
        {"bitget",
         R"({"data":{"marginMode":"isolated","isolatedLongLever":"5","isolatedShortLever":"3"}})",
         SymbolSetting{"ETHUSDT", true, 0}},
        {"bitget",
         R"({"data":{"marginMode":"crossed","isolatedLongLever":"5","isolatedShortLever":"5"}})",
         SymbolSetting{"ETHUSDT", false, 0}},
        {"bitget", R"({"data":null})", std::nullopt},
        {"gate", R"({"in_dual_mode":false,"leverage":"5"})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        EXPECT_EQ(unified::shown_setting(c.venue, j(c.answer), "ETHUSDT", "ETHUSDT"), c.shown);
    }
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
    const int64_t ticket = 17351234567890;
    std::vector<UnifiedOrder> orders = {
        order("4", std::nullopt, 61000),         order("5", "t-12345", 61000),
        order("1", "t-op17351234567890", 60000), order("2", "t-abc", 60000),
        order("3", std::nullopt, 70000),         order("3", std::nullopt, 70000)};
    auto r = generic::resting(row, orders, &held, ticket);
    ASSERT_EQ(r.size(), 5u);
    // Only a client id proves an order the system's; one without, or with an
    // id of anyone else's, is not.
    OwnTickets made;
    made.record(kSignalOwner, ticket);
    EXPECT_FALSE(generic::proven_own(row, r[0].client_id, made));
    EXPECT_FALSE(generic::proven_own(row, r[1].client_id, made));
    EXPECT_TRUE(r[2].ours);
    EXPECT_TRUE(generic::proven_own(row, r[2].client_id, made));
    EXPECT_FALSE(generic::proven_own(row, r[3].client_id, made));
    EXPECT_TRUE(r[4].take_profit);
    EXPECT_FALSE(r[2].take_profit);
    EXPECT_EQ(find_ours(r, false)->id, "1");
    // Our stop gone, the stops without a client id or with a number are
    // nobody's we know, never ours; nor is another stop of ours.
    for (int64_t other : {ticket + 10, int64_t{1735123456789}})
        EXPECT_EQ(find_ours(generic::resting(row, orders, &held, other), false), std::nullopt);
    EXPECT_EQ(find_ours(r, true), std::nullopt);
    // A buy trigger against a long adds to it: not protective.
    orders[0].side = "buy";
    EXPECT_EQ(generic::resting(row, {orders[0]}, &held, std::nullopt).size(), 0u);
}

// A trigger order of the system's is of the kind its ticket names, at any
// price (a long's stop moved to the entry, or above it); anyone else's is
// read by its price against the held position.
TEST(UnifiedRead, AnOwnOrderIsOfTheKindItsTicketNames) {
    const HeldPosition held{true, 0.01, 65000};
    const int64_t stop = 17351234567890, target = stop + 1;
    enum class By { ClientId, TicketAsked, KeptOrderId, NoOne };
    const struct {
        const char* venue;
        By by;
        int64_t ticket;
        double trigger;
        bool take_profit;
    } cases[] = {
        {"gate", By::ClientId, stop, 65000, false},   {"gate", By::ClientId, stop, 66000, false},
        {"gate", By::ClientId, target, 64000, true},  {"bitget", By::ClientId, stop, 65000, false},
        {"woo", By::TicketAsked, stop, 65000, false}, {"woo", By::TicketAsked, target, 64000, true},
        {"woo", By::KeptOrderId, stop, 65000, false}, {"woo", By::KeptOrderId, target, 64000, true},
        {"gate", By::NoOne, stop, 65000, true},       {"woo", By::NoOne, stop, 65000, true},
        {"woo", By::NoOne, stop, 64000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.venue) + " " + std::to_string(static_cast<int>(c.by)) + " " +
                     std::to_string(c.ticket) + " at " + std::to_string(c.trigger));
        const caps::VenueCaps& row = *caps::caps(c.venue);
        OwnTickets made;
        UnifiedOrder o;
        o.id = "9";
        o.trigger_price = c.trigger;
        o.side = "sell";
        if (c.by == By::ClientId || c.by == By::TicketAsked)
            o.client_id =
                generic::protective_client_id(row, c.ticket, 0, kSignalOwner, made.part());
        if (c.by == By::KeptOrderId) {
            o.client_id = "0";
            o.kept = ProtectiveName{std::string(kSignalOwner), c.ticket, 0};
        }
        const std::optional<int64_t> asked = c.by == By::TicketAsked || c.by == By::KeptOrderId
                                                 ? std::optional(c.ticket)
                                                 : std::nullopt;
        if (c.by == By::ClientId) made.record(kSignalOwner, c.ticket);
        auto r = generic::resting(row, {o}, &held, asked, kSignalOwner, &made);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].take_profit, c.take_profit);
        EXPECT_EQ(r[0].trigger, std::optional<double>(c.trigger));
        EXPECT_EQ(r[0].ours, asked.has_value());
    }
}

// Bitget's plans and Gate's price orders fire as a new order that carries a
// client id the venue made: the fire is found through the order the plan of
// ours names.
TEST(UnifiedRead, AnExecutedPlanFiresThroughTheOrderItNames) {
    for (const char* venue : {"bitget", "gate"}) {
        SCOPED_TRACE(venue);
        const caps::VenueCaps& row = *caps::caps(venue);
        const int64_t placed = 1735123456789, id = placed * 10 + 1;
        const IdPart parts[] = {0x5eedf00d12345678ULL};
        UnifiedOrder plan;
        plan.id = "p1";
        plan.client_id = generic::protective_client_id(row, id, 0, kSignalOwner, parts[0]);
        plan.status = "closed";
        plan.executed_id = "e1";
        plan.timestamp = placed + 5;
        UnifiedOrder sent;
        sent.id = "e1";
        sent.client_id = "1147494792678776845";
        sent.status = "closed";
        sent.filled = 0.01;
        sent.timestamp = placed + 9;
        EXPECT_EQ(generic::executed_as(row, {sent, plan}, id, placed, kSignalOwner, parts),
                  std::optional<std::string>("e1"));
        EXPECT_TRUE(generic::fired_in(row, {sent, plan}, id, true, placed, kSignalOwner, parts));
        // The venue's order alone is nobody's, and an unfilled one never fired.
        EXPECT_FALSE(generic::fired_in(row, {sent}, id, true, placed, kSignalOwner, parts));
        UnifiedOrder unfilled = sent;
        unfilled.filled = 0;
        EXPECT_FALSE(
            generic::fired_in(row, {unfilled, plan}, id, true, placed, kSignalOwner, parts));
        // A plan of another protective order, a cancelled one, one older
        // than the placement, or one under another install's part names
        // nothing of ours.
        EXPECT_FALSE(generic::executed_as(row, {plan}, id + 10, placed, kSignalOwner, parts));
        UnifiedOrder cancelled = plan;
        cancelled.status = "canceled";
        EXPECT_FALSE(generic::executed_as(row, {cancelled}, id, placed, kSignalOwner, parts));
        EXPECT_FALSE(generic::executed_as(row, {plan}, id, placed + 6, kSignalOwner, parts));
        EXPECT_FALSE(generic::executed_as(row, {plan}, id, placed, kSignalOwner, {}));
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
