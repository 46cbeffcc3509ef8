// Live entries against the stateful fake Binance: set-up, the order, an
// answer lost after sending, the stop with its retries, the flatten.
#include <gtest/gtest.h>

#include "exchange/orders.h"
#include "live_fixture.h"
#include "platform/http.h"
#include "platform/runtime.h"

namespace vorlo::bot::engine {
namespace {

using testing::LiveTest;
using testing::long_signal;

TEST_F(LiveTest, FillIsProtectedOnTheFirstTry) {
    const int64_t start = clock.now_ms();
    auto r = open();
    ASSERT_TRUE(r.ok()) << r.error().code;
    EXPECT_NEAR(r->fill.executedQty, 0.007, 1e-12);
    EXPECT_DOUBLE_EQ(r->fill.avgPrice, 65'000);
    ASSERT_TRUE(r->protection.stop_id);
    ASSERT_TRUE(r->protection.target_id);
    EXPECT_EQ(r->protection.take_profit.label, "tp1");
    EXPECT_DOUBLE_EQ(r->protection.take_profit.price, 67'000);
    EXPECT_DOUBLE_EQ(r->stop_price, 64'000);
    EXPECT_EQ(sent("POST", "/fapi/v1/order"), 1u);
    EXPECT_EQ(sent("POST", "/fapi/v1/algoOrder"), 2u);
    EXPECT_EQ(fake.leverage("BTCUSDT"), 5);
    EXPECT_EQ(fake.margin_type("BTCUSDT"), "ISOLATED");
    EXPECT_NEAR(fake.position_amt("BTCUSDT"), 0.007, 1e-12);
    EXPECT_TRUE(desk.skips.empty());
    EXPECT_EQ(clock.now_ms() - start, 0);  // no wait on the happy path
}

TEST_F(LiveTest, ChecksRefuseBeforeAnyOrder) {
    struct Case {
        const char* name;
        std::function<void(LiveTest&)> arrange;
        const char* code;
    };
    const std::vector<Case> cases = {
        {"vault locked", [](LiveTest& t) { t.desk.locked = true; }, "liveVaultLocked"},
        {"hedge mode", [](LiveTest& t) { t.fake.set_dual_side(true); }, "hedgeModeUnsupported"},
        {"mirror holds symbol", [](LiveTest& t) { t.desk.mirror = "BTCUSDT"; }, "liveSymbolHeld"},
        {"own live position",
         [](LiveTest& t) {
             auto p = testing::paper_long();
             p.live = true;
             p.bot_kind = model::BotKind::Pine;
             t.desk.book.push_back(p);
         },
         "liveSymbolHeld"},
        {"stop beyond liquidation", [](LiveTest& t) { t.sig.stop_loss = 65'000 * 0.84; },
         "liveStopBeyondLiquidation"},
        {"non-finite stop",
         [](LiveTest& t) { t.sig.stop_loss = std::numeric_limits<double>::quiet_NaN(); },
         "tradeLevelsInvalid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LiveTest& t = *this;
        desk.reset();
        fake.set_dual_side(false);
        sig = long_signal(65'000, 64'000, 67'000);
        config.capital = 100;
        c.arrange(t);
        auto r = open();
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().code, c.code);
        EXPECT_FALSE(r.error().unknown_outcome);
        EXPECT_EQ(sent("POST", "/fapi/v1/order"), 0u);
    }
}

// The entry's client id is looked up before the order goes: an order the
// account shows filled under it (another install traded the same alert, and
// it has closed since, so Binance takes the id again) is not sent again; one
// cancelled without a fill is; a lookup with no answer refuses as any check.
TEST_F(LiveTest, AnEntryTheAccountShowsFilledIsNotSentAgain) {
    struct Case {
        const char* name;
        std::function<void(LiveTest&, const std::string&)> before;
        const char* code;  // none: sent and filled
    };
    const char* no_answer = "<html>unavailable</html>";
    const std::vector<Case> cases = {
        {"filled and closed since",
         [](LiveTest& t, const std::string& cid) {
             ASSERT_TRUE(t.exchange.open_market(t.cred(), "BTCUSDT", true, 0.007, cid).ok());
             ASSERT_TRUE(t.exchange.reduce_market(t.cred(), "BTCUSDT", true, 0.007).ok());
         },
         "liveEntryAlreadySent"},
        {"cancelled without a fill",
         [](LiveTest& t, const std::string& cid) {
             t.fake.hold_orders(true);
             (void)t.exchange.open_market(t.cred(), "BTCUSDT", true, 0.007, cid);
             ASSERT_TRUE(t.exchange.cancel_symbol_orders(t.cred(), "BTCUSDT").ok());
             t.fake.hold_orders(false);
         },
         nullptr},
        {"lookup unanswered",
         [&](LiveTest& t, const std::string&) {
             for (int n = 0; n < 3; ++n)
                 t.fake.refuse_next("GET", "/fapi/v1/order", 503, no_answer);
         },
         "liveExchangeCheckFailed"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sig.id = "sent-before-" + std::to_string(n++);
        c.before(*this, exchange::entry_client_id(sig.id, exchange.tickets().part()));
        fake.http().clear_requests();
        auto r = open();
        if (c.code) {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error().code, c.code);
            EXPECT_FALSE(r.error().unknown_outcome);
            EXPECT_EQ(sent("POST", "/fapi/v1/order"), 0u);
            EXPECT_EQ(fake.position_amt("BTCUSDT"), 0);
        } else {
            ASSERT_TRUE(r.ok()) << r.error().code;
            EXPECT_NEAR(fake.position_amt("BTCUSDT"), 0.007, 1e-12);
            fake.set_position("BTCUSDT", 0, 0);
            ASSERT_TRUE(exchange.cancel_symbol_orders(cred(), "BTCUSDT").ok());
        }
    }
}

// When several checks fail at once, the refusal is the first one's in the
// checks' order, with the reads sent one by one or side by side; nothing is
// set up on the exchange before every check has passed.
TEST(LiveChecks, SeveralFailingAtOnceRefuseWithTheFirstInOrder) {
    struct Fresh final : testing::LiveTest {
        void TestBody() override {}
    };
    const std::string no_param = R"({"code":-1102,"msg":"Mandatory parameter was not sent."})";
    struct Stage {
        const char* name;
        std::function<void(Fresh&)> arrange;
        const char* code;
    };
    const std::vector<Stage> stages = {
        {"position mode unreadable",
         [&](Fresh& t) { t.fake.refuse_next("GET", "/fapi/v1/positionSide/dual", 400, no_param); },
         "liveExchangeCheckFailed"},
        {"hedge mode", [](Fresh& t) { t.fake.set_dual_side(true); }, "hedgeModeUnsupported"},
        {"account unreadable",
         [&](Fresh& t) { t.fake.refuse_next("GET", "/fapi/v2/account", 400, no_param); },
         "liveExchangeCheckFailed"},
        {"account holds the symbol", [](Fresh& t) { t.fake.set_position("BTCUSDT", 0.5, 64'000); },
         "liveSymbolHeld"},
        {"open orders unreadable",
         [&](Fresh& t) { t.fake.refuse_next("GET", "/fapi/v1/openAlgoOrders", 400, no_param); },
         "liveExchangeCheckFailed"},
        {"an order rests",
         [](Fresh& t) {
             ASSERT_TRUE(
                 t.exchange.place_protective(t.cred(), "BTCUSDT", 60'000, true, false).ok());
         },
         "liveSymbolHasOrders"},
        {"rules refused",
         [](Fresh& t) {
             t.fake.refuse_next("GET", "/fapi/v1/exchangeInfo", 400,
                                R"({"code":-1121,"msg":"Invalid symbol."})");
         },
         "liveSymbolNotTrading"},
        {"stop beyond liquidation", [](Fresh& t) { t.sig.stop_loss = 65'000 * 0.84; },
         "liveStopBeyondLiquidation"},
        {"margin type refused",
         [](Fresh& t) {
             t.fake.refuse_next("POST", "/fapi/v1/marginType", 400,
                                R"({"code":-4047,"msg":"Margin type cannot be changed."})");
         },
         "liveMarginTypeRejected"},
        {"leverage refused",
         [](Fresh& t) {
             t.fake.refuse_next("POST", "/fapi/v1/leverage", 400,
                                R"({"code":-4028,"msg":"Leverage is not valid."})");
         },
         "liveLeverageRejected"},
    };
    for (const bool pooled : {false, true}) {
        for (size_t first = 0; first < stages.size(); ++first) {
            SCOPED_TRACE(std::string(stages[first].name) + (pooled ? ", side by side" : ""));
            Fresh t;
            Runtime runtime;
            exchange::ExchangeOptions o = t.options();
            if (pooled) o.runtime = &runtime;
            exchange::ExchangeManager ex(o);
            LiveEnv env{ex, t.desk, t.clock, t.clock, t.leftovers};
            // Every stage from the first one fails; the resting order is
            // placed before any refusal is lined up.
            constexpr size_t kResting = 5;
            if (first <= kResting) stages[kResting].arrange(t);
            for (size_t i = first; i < stages.size(); ++i)
                if (i != kResting) stages[i].arrange(t);
            t.fake.http().clear_requests();
            auto r = open_live_with(env, t.entry());
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error().code, stages[first].code);
            EXPECT_FALSE(r.error().unknown_outcome);
            EXPECT_EQ(t.sent("POST", "/fapi/v1/order"), 0u);
            // Margin type and leverage only once the checks passed, and the
            // leverage only after the margin type.
            EXPECT_EQ(t.sent("POST", "/fapi/v1/marginType"), first < 8 ? 0u : 1u);
            EXPECT_EQ(t.sent("POST", "/fapi/v1/leverage"), first < 9 ? 0u : 1u);
        }
    }
}

// Every entry's account read shows each symbol's margin type and leverage:
// what is so already is not sent again; set otherwise by hand since, it is
// sent again.
TEST_F(LiveTest, OnlyTheSettingsTheAccountDoesNotShowAreSentBeforeAnEntry) {
    const struct {
        const char* what;
        std::function<void(LiveTest&)> before;
        size_t margin, leverage;
    } rounds[] = {
        {"cross at 20", [](LiveTest&) {}, 1, 1},
        {"as the last entry left it", [](LiveTest&) {}, 0, 0},
        {"leverage changed by hand",
         [](LiveTest& t) { t.fake.set_symbol_config("BTCUSDT", "ISOLATED", 10); }, 0, 1},
        {"cross again by hand",
         [](LiveTest& t) { t.fake.set_symbol_config("BTCUSDT", "CROSSED", 5); }, 1, 0},
    };
    for (const auto& r : rounds) {
        SCOPED_TRACE(r.what);
        r.before(*this);
        fake.http().clear_requests();
        const model::OpenPosition p = open_long();
        EXPECT_EQ(sent("POST", "/fapi/v1/marginType"), r.margin);
        EXPECT_EQ(sent("POST", "/fapi/v1/leverage"), r.leverage);
        EXPECT_EQ(fake.margin_type("BTCUSDT"), "ISOLATED");
        EXPECT_EQ(fake.leverage("BTCUSDT"), 5);
        ASSERT_TRUE(close_live(env, p, "manual", 65'000).ok());
    }
}

TEST_F(LiveTest, QuantityBelowMinimumIsRefused) {
    auto r = open(4);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, "liveQtyBelowMinimum");
    EXPECT_EQ(sent("POST", "/fapi/v1/order"), 0u);
}

TEST_F(LiveTest, LostOrderAnswerIsResolvedByLookupNeverSentTwice) {
    fake.lose_next_reply("POST", "/fapi/v1/order", 408);
    const int64_t start = clock.now_ms();
    auto r = open();
    ASSERT_TRUE(r.ok()) << r.error().code;
    EXPECT_EQ(sent("POST", "/fapi/v1/order"), 1u);
    EXPECT_NEAR(r->fill.executedQty, 0.007, 1e-12);
    EXPECT_GT(r->fill.orderId, 0);
    EXPECT_TRUE(r->protection.stop_id);
    EXPECT_GE(clock.now_ms() - start, 1'000);
    const auto lookups = fake.http().requests("GET", "/fapi/v1/order");
    ASSERT_FALSE(lookups.empty());
    EXPECT_EQ(lookups.back().param("origClientOrderId"),
              exchange::entry_client_id(sig.id, exchange.tickets().part()));
}

// The entry's answer is lost as the user opens the same side by hand: the
// position the account shows is protected first, and when the entry's own
// order then shows it ended without a fill, the position is the user's. The
// system's stop and take-profit come off it, it is reported as not the
// system's, and nothing of the user's is closed.
TEST_F(LiveTest, APositionTheLostEntryTurnsOutNotToBeIsLetGo) {
    fake.refuse_next("POST", "/fapi/v1/order", 503, "");
    fake.http().watch("POST", "/fapi/v1/order", [&](const fakes::RecordedRequest& req) {
        if (req.param("reduceOnly") == "true") return;
        fake.set_position("BTCUSDT", 0.007, 64'990);
        // Its look-up from now on finds the entry expired unfilled.
        fakes::ScriptedResponse expired;
        expired.body = Json{
            {"orderId", 4711},
            {"symbol", "BTCUSDT"},
            {"status", "EXPIRED"},
            {"clientOrderId", req.param("newClientOrderId")},
            {"price", "0"},
            {"avgPrice", "0.00"},
            {"origQty", req.param("quantity")},
            {"executedQty", "0"},
            {"cumQuote", "0"},
            {"type", "MARKET"},
            {"side", "BUY"},
            {"reduceOnly",
             false}}.dump();
        for (int n = 0; n < 3; ++n) fake.http().enqueue("GET", "/fapi/v1/order", expired);
    });
    auto r = open();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, "liveOrderFailed");
    EXPECT_TRUE(r.error().unknown_outcome);  // the in-flight record stays for the resolver
    EXPECT_EQ(desk.skips,
              (std::vector<std::string>{"untrackedExchangePosition", "liveOrderFailed"}));
    EXPECT_EQ(sent("POST", "/fapi/v1/algoOrder"), 2u);  // protected first
    EXPECT_TRUE(fake.resting_algos("BTCUSDT").empty());
    EXPECT_NEAR(fake.position_amt("BTCUSDT"), 0.007, 1e-12);
    EXPECT_EQ(sent("POST", "/fapi/v1/order"), 1u);
}

// The entry's answer is lost as a position shows on its side, whose stop the
// exchange then refuses: before it is closed for want of a stop, the entry's
// own order tells whose it is. Filled, it is the entry's and closed as
// before; ended unfilled, it is the user's, left as it stands and reported
// as not the system's; not readable, nothing is closed or sent, it is noted
// bare and the in-flight record stays for the resolver.
TEST_F(LiveTest, AStoplessPositionOfALostEntryIsClosedOnlyOnceShownTheEntrys) {
    const struct {
        const char* name;
        const char* status;  // the look-ups' answer; none: 503
        const char* code;
        bool unknown;
        double left;
        std::vector<std::string> skips;
    } cases[] = {
        {"the entry's", "FILLED", "liveProtectiveStopFailed", false, 0, {}},
        {"the user's",
         "EXPIRED",
         "liveOrderFailed",
         true,
         0.007,
         {"untrackedExchangePosition", "liveOrderFailed"}},
        {"not known", nullptr, "liveOrderUnconfirmed", true, 0.007, {"liveUnprotected"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        desk.reset();
        fake.set_position("BTCUSDT", 0, 0);
        sig.id = "stopless-" + std::to_string(n++);
        fake.refuse_next("POST", "/fapi/v1/order", 503, "");
        fake.refuse_next("POST", "/fapi/v1/algoOrder", 400,
                         R"({"code":-2021,"msg":"Order would immediately trigger."})");
        fake.http().watch("POST", "/fapi/v1/order", [&](const fakes::RecordedRequest& req) {
            if (req.param("reduceOnly") == "true") return;
            fake.set_position("BTCUSDT", 0.007, 64'990);
            fakes::ScriptedResponse looked;
            if (!c.status) {
                looked.status = 503;
            } else {
                const bool filled = std::string_view(c.status) == "FILLED";
                looked.body = Json{
                    {"orderId", 4711},
                    {"symbol", "BTCUSDT"},
                    {"status", c.status},
                    {"clientOrderId", req.param("newClientOrderId")},
                    {"price", "0"},
                    {"avgPrice", filled ? "64990.00" : "0.00"},
                    {"origQty", req.param("quantity")},
                    {"executedQty", filled ? req.param("quantity") : "0"},
                    {"cumQuote", filled ? "454.93" : "0"},
                    {"type", "MARKET"},
                    {"side", "BUY"},
                    {"reduceOnly",
                     false}}.dump();
            }
            // One look tells; three find nothing to read.
            for (int k = 0; k < (c.status ? 1 : 3); ++k)
                fake.http().enqueue("GET", "/fapi/v1/order", looked);
        });
        fake.http().clear_requests();
        auto r = open();
        fake.http().watch("POST", "/fapi/v1/order", [](const fakes::RecordedRequest&) {});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().code, c.code);
        EXPECT_EQ(r.error().unknown_outcome, c.unknown);
        EXPECT_EQ(desk.skips, c.skips);
        EXPECT_NEAR(fake.position_amt("BTCUSDT"), c.left, 1e-12);
        if (c.left > 0) {
            EXPECT_EQ(sent("POST", "/fapi/v1/order"), 1u);  // the entry alone
        }
        EXPECT_TRUE(fake.resting_algos("BTCUSDT").empty());
    }
}

// The connection closes after Binance carried the entry out: the same
// lookup settles it, and it is never sent again.
TEST_F(LiveTest, EntryWhoseConnectionClosedIsLookedUp) {
    fake.fault_next(fakes::OrderPath::Entry, fakes::ReplyFault::dropped());
    auto r = open();
    ASSERT_TRUE(r.ok()) << r.error().code;
    EXPECT_EQ(fake.faults_played(), 1);
    EXPECT_EQ(sent("POST", "/fapi/v1/order"), 1u);
    EXPECT_NEAR(r->fill.executedQty, 0.007, 1e-12);
    EXPECT_TRUE(r->protection.stop_id);
}

TEST_F(LiveTest, LostAnswerOfAnOrderStillWorkingWithNothingHeldFails) {
    // Three lookups show the order still working; the account shows nothing.
    fake.hold_orders(true);
    fake.lose_next_reply("POST", "/fapi/v1/order", 503);
    auto r = open();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, "liveOrderFailed");  // nothing held on the symbol
    EXPECT_TRUE(r.error().unknown_outcome);
    EXPECT_EQ(desk.skips, std::vector<std::string>{"liveOrderFailed"});
    EXPECT_EQ(sent("POST", "/fapi/v1/order"), 1u);
}

// The answer of the stop's placement is lost after Binance placed it: the
// stop is looked up by its client id and kept; none is sent again and the
// symbol's orders are not cancelled meanwhile.
TEST_F(LiveTest, LostStopAnswerIsLookedUpNeverPlacedTwice) {
    fake.fault_next(fakes::OrderPath::Stop, fakes::ReplyFault::dropped());
    auto r = open();
    ASSERT_TRUE(r.ok()) << r.error().code;
    ASSERT_TRUE(r->protection.stop_id);
    EXPECT_TRUE(r->protection.target_id);
    EXPECT_EQ(fake.faults_played(), 1);
    EXPECT_EQ(fake.resting_stops("BTCUSDT"), std::vector<double>{64'000});
    const auto placed = fake.http().requests("POST", "/fapi/v1/algoOrder");
    ASSERT_EQ(placed.size(), 2u);  // the stop once, then the take-profit
    EXPECT_TRUE(placed[0].param("clientAlgoId").starts_with("op"));
    const auto looked = fake.http().requests("GET", "/fapi/v1/algoOrder");
    ASSERT_FALSE(looked.empty());
    EXPECT_EQ(looked[0].param("clientAlgoId"), placed[0].param("clientAlgoId"));
    EXPECT_EQ(sent("DELETE", "/fapi/v1/algoOpenOrders"), 0u);
    EXPECT_TRUE(desk.skips.empty());
    // Found again, it is in the own-order book: its fill is the system's.
    EXPECT_EQ(exchange.own_order_book().snapshot().open_algos("BTCUSDT").front(),
              *r->protection.stop_id);
}

// The stop's answer is lost and none of the looks for it gets an answer: it
// is looked for again before anything else goes out, found and kept, and
// not cancelled as a placing that was lost.
TEST_F(LiveTest, LostStopFoundAfterUnansweredLooksIsKept) {
    fake.fault_next(fakes::OrderPath::Stop, fakes::ReplyFault::dropped());
    for (int look = 0; look < kSettleLooks; ++look)
        fake.refuse_next("GET", "/fapi/v1/algoOrder", 503, R"({"code":-1001,"msg":"x"})");
    auto r = open();
    ASSERT_TRUE(r.ok()) << r.error().code;
    ASSERT_TRUE(r->protection.stop_id);
    EXPECT_EQ(fake.resting_stops("BTCUSDT"), std::vector<double>{64'000});
    EXPECT_EQ(sent("POST", "/fapi/v1/algoOrder"), 2u);  // the stop once, then the take-profit
    EXPECT_NEAR(fake.position_amt("BTCUSDT"), 0.007, 1e-12);
}

// The stop's request is held past the client's time-out and carried out
// only then: looked up before anything else, it is found, not placed again.
TEST_F(LiveTest, StopCarriedOutAfterTheTimeOutIsFoundNotDoubled) {
    using namespace std::chrono_literals;
    http::Client quick({.total_timeout = 400ms});
    exchange::ExchangeOptions o = options();
    o.transport = &quick;
    exchange::ExchangeManager late_exchange(o);
    // Waits as the app would, and long enough for the held stop to land.
    struct AfterHeld final : Sleeper {
        fakes::FakeBinance& fake;
        fakes::FakeClock& clock;
        AfterHeld(fakes::FakeBinance& f, fakes::FakeClock& c) : fake(f), clock(c) {}
        void sleep_ms(int64_t ms) override {
            fake.wait_late_executions();
            clock.sleep_ms(ms);
        }
    } sleeper{fake, clock};
    LiveEnv late_env{late_exchange, desk, sleeper, clock, leftovers};
    fake.fault_next(fakes::OrderPath::Stop, fakes::ReplyFault::late_execution(700ms));
    auto r = open_live_with(late_env, entry());
    ASSERT_TRUE(r.ok()) << r.error().code;
    ASSERT_TRUE(r->protection.stop_id);
    EXPECT_EQ(fake.resting_stops("BTCUSDT"), std::vector<double>{64'000});
    EXPECT_EQ(fake.http().count("POST", "/fapi/v1/algoOrder"), 2u);
}

// The stop's request is held past the time-out and lands only after the
// position was closed by hand: found resting on the flat symbol, it is
// cancelled at once, not left there for a later pass.
TEST_F(LiveTest, StopLandingOnASymbolFoundFlatIsCancelledAtOnce) {
    struct ClosedThenLooked final : Sleeper {
        fakes::FakeBinance& fake;
        fakes::FakeClock& clock;
        bool closed = false;
        ClosedThenLooked(fakes::FakeBinance& f, fakes::FakeClock& c) : fake(f), clock(c) {}
        void sleep_ms(int64_t ms) override {
            if (!closed) {
                closed = true;
                fake.set_position("BTCUSDT", 0, 0);
            }
            clock.sleep_ms(ms);
        }
    } sleeper{fake, clock};
    LiveEnv late_env{exchange, desk, sleeper, clock, leftovers};
    // The stop rests, its answer lost; the position is closed by hand before
    // the stop is looked up.
    fake.fault_next(fakes::OrderPath::Stop, fakes::ReplyFault::dropped());
    auto r = open_live_with(late_env, entry());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, "liveProtectiveStopFailed");
    EXPECT_EQ(fake.faults_played(), 1);
    EXPECT_TRUE(fake.flat_symbols_with_orders().empty());
    // Nothing was left to close: no close went out on the flat symbol.
    for (const auto& q : fake.http().requests("POST", "/fapi/v1/order"))
        EXPECT_NE(q.param("reduceOnly"), "true") << q.param("type");
}

// A stop of its own already rests (placed before its id was saved) and
// Binance refuses a second closing stop: the resting one is kept, the fill
// is not closed.
TEST_F(LiveTest, StopRefusedBesideAnOwnRestingOneKeepsThatOne) {
    fake.limit_closing_orders(true);
    ASSERT_TRUE(exchange.open_market(cred(), "BTCUSDT", true, 0.007, "oeorphan").ok());
    auto orphan = exchange.place_protective(cred(), "BTCUSDT", 64'000, true, false);
    ASSERT_TRUE(orphan.ok());
    auto s = long_signal(65'000, 64'000, 67'000);
    OrderFill fill{1, 65'000, 0.007};
    auto r = protect_fill(env, {}, cred(), s, fill, 65'000, 0.1);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->stop_id, orphan->id);
    EXPECT_EQ(fake.resting_stops("BTCUSDT"), std::vector<double>{64'000});
    EXPECT_NEAR(fake.position_amt("BTCUSDT"), 0.007, 1e-12);
    EXPECT_EQ(fake.closes_while_protected(), 0);
}

// The same, and the read of the symbol's stops after the refusal gets no
// answer: the stop the refusal speaks of is read once more, found its own
// and kept, not closed at market.
TEST_F(LiveTest, StopRefusedBesideItsOwnIsKeptWhenTheReadAfterFails) {
    fake.limit_closing_orders(true);
    ASSERT_TRUE(exchange.open_market(cred(), "BTCUSDT", true, 0.007, "oeorphan").ok());
    auto orphan = exchange.place_protective(cred(), "BTCUSDT", 64'000, true, false);
    ASSERT_TRUE(orphan.ok());
    fake.refuse_next("GET", "/fapi/v1/openAlgoOrders", 503, "");
    auto s = long_signal(65'000, 64'000, 67'000);
    OrderFill fill{1, 65'000, 0.007};
    auto r = protect_fill(env, {}, cred(), s, fill, 65'000, 0.1);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->stop_id, orphan->id);
    EXPECT_FALSE(r->closing_stop_rests);
    EXPECT_EQ(fake.resting_stops("BTCUSDT"), std::vector<double>{64'000});
    EXPECT_NEAR(fake.position_amt("BTCUSDT"), 0.007, 1e-12);
    EXPECT_EQ(fake.closes_while_protected(), 0);
}

// An own stop at an outdated level stands in the way: it is cancelled and
// the stop placed at the level asked for.
TEST_F(LiveTest, OutdatedOwnStopIsCancelledForTheNewOne) {
    fake.limit_closing_orders(true);
    ASSERT_TRUE(exchange.open_market(cred(), "BTCUSDT", true, 0.007, "oeorphan").ok());
    ASSERT_TRUE(exchange.place_protective(cred(), "BTCUSDT", 63'000, true, false).ok());
    auto s = long_signal(65'000, 64'000, 67'000);
    OrderFill fill{1, 65'000, 0.007};
    auto r = protect_fill(env, {}, cred(), s, fill, 65'000, 0.1);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(r->stop_id);
    EXPECT_EQ(fake.resting_stops("BTCUSDT"), std::vector<double>{64'000});
    EXPECT_NEAR(fake.position_amt("BTCUSDT"), 0.007, 1e-12);
}

TEST_F(LiveTest, StopThatNeverRestsEndsFlatAndConfirmed) {
    for (int i = 0; i < 3; ++i) fake.refuse_next("POST", "/fapi/v1/algoOrder", 503, "");
    auto r = open();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, "liveProtectiveStopFailed");
    EXPECT_FALSE(r.error().unknown_outcome);
    EXPECT_EQ(fake.position_amt("BTCUSDT"), 0);
    EXPECT_EQ(sent("POST", "/fapi/v1/algoOrder"), 3u);
    EXPECT_TRUE(desk.skips.empty());
}

TEST_F(LiveTest, RefusedStopFlattensAtOnce) {
    fake.refuse_next("POST", "/fapi/v1/algoOrder", 400,
                     R"({"code":-2021,"msg":"Order would immediately trigger."})");
    const int64_t start = clock.now_ms();
    auto r = open();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, "liveProtectiveStopFailed");
    EXPECT_EQ(sent("POST", "/fapi/v1/algoOrder"), 1u);
    EXPECT_EQ(clock.now_ms() - start, 0);
    EXPECT_EQ(fake.position_amt("BTCUSDT"), 0);
}

TEST_F(LiveTest, UnsendableStopIsNeverSent) {
    auto s = long_signal(65'000, 64'000, 67'000);
    s.stop_loss = 0.01;  // rounds to 0 at a 0.10 tick
    OrderFill fill{1, 65'000, 0.007};
    fake.set_mark("BTCUSDT", 65'000);
    ASSERT_TRUE(exchange.open_market(cred(), "BTCUSDT", true, 0.007, "oemanual").ok());
    auto r = protect_fill(env, {}, cred(), s, fill, 65'000, 0.1);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "liveProtectiveStopFailed");
    EXPECT_EQ(sent("POST", "/fapi/v1/algoOrder"), 0u);
    EXPECT_EQ(fake.position_amt("BTCUSDT"), 0);
}

TEST_F(LiveTest, FailedTargetKeepsTheStop) {
    fake.refuse_algo_type("TAKE_PROFIT_MARKET");
    auto r = open();
    ASSERT_TRUE(r.ok()) << r.error().code;
    EXPECT_TRUE(r->protection.stop_id);
    EXPECT_FALSE(r->protection.target_id);
    EXPECT_EQ(desk.skips, std::vector<std::string>{"liveTakeProfitFailed"});
    EXPECT_NEAR(fake.position_amt("BTCUSDT"), 0.007, 1e-12);
}

// Binance holds the take-profit off for a moment: it is placed again as the
// stop would be, not left for the next reconcile.
TEST_F(LiveTest, TargetRateLimitedForAMomentIsPlacedAgain) {
    fake.refuse_after("POST", "/fapi/v1/algoOrder", 1, 429,
                      R"({"code":-1003,"msg":"Too many requests."})");
    auto r = open();
    ASSERT_TRUE(r.ok()) << r.error().code;
    EXPECT_TRUE(r->protection.stop_id);
    EXPECT_TRUE(r->protection.target_id);
    EXPECT_TRUE(desk.skips.empty());
}

TEST_F(LiveTest, LevelsFromTheFillReplaceTheSignals) {
    LiveEntry e = entry();
    e.levels = LevelPair{Level::pct(2), Level::pct(1)};
    auto r = open_live_with(env, e);
    ASSERT_TRUE(r.ok()) << r.error().code;
    EXPECT_DOUBLE_EQ(r->stop_price, 64'350);
    EXPECT_DOUBLE_EQ(r->protection.take_profit.price, 66'300);
    const auto algos = fake.http().requests("POST", "/fapi/v1/algoOrder");
    ASSERT_EQ(algos.size(), 2u);
    EXPECT_EQ(algos[0].param("triggerPrice"), "64350");
    EXPECT_EQ(algos[1].param("triggerPrice"), "66300");
}

TEST_F(LiveTest, LevelsBeyondLiquidationAfterTheFillFlatten) {
    LiveEntry e = entry();
    e.levels = LevelPair{Level::pct(2), Level::pct(30)};
    auto r = open_live_with(env, e);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, "liveLevelsAfterFill");
    EXPECT_EQ(desk.skips, std::vector<std::string>{"liveLevelsAfterFill"});
    EXPECT_EQ(fake.position_amt("BTCUSDT"), 0);
    EXPECT_EQ(sent("POST", "/fapi/v1/algoOrder"), 0u);
}

TEST_F(LiveTest, FlattenSendsOnlyWhatTheAccountStillShows) {
    ASSERT_TRUE(exchange.open_market(cred(), "BTCUSDT", true, 0.01, "oeflat").ok());
    // The first close is lost on its way; the account still shows all of it.
    fake.refuse_next("POST", "/fapi/v1/order", 400, R"({"code":-1001,"msg":"Internal"})");
    EXPECT_TRUE(flatten_confirmed(env, cred(), "BTCUSDT", 0.02, true));
    const auto closes = fake.http().requests("POST", "/fapi/v1/order");
    ASSERT_GE(closes.size(), 3u);
    EXPECT_EQ(closes.back().param("quantity"), "0.01");  // what was left, not the 0.02 asked
    EXPECT_EQ(fake.position_amt("BTCUSDT"), 0);
}

// A close of the flatten refused with Retry-After goes again only once the
// wait is over, not into the limit on the next pass a second later.
TEST_F(LiveTest, FlattenWaitsAsLongAsARefusedCloseAsks) {
    ASSERT_TRUE(exchange.open_market(cred(), "BTCUSDT", true, 0.02, "oeheld1").ok());
    fake.fault_next(fakes::OrderPath::Close, fakes::ReplyFault::venue_rate_limit("30"));
    const uint64_t start = static_cast<uint64_t>(clock.now_ms());
    EXPECT_TRUE(flatten_confirmed(env, cred(), "BTCUSDT", 0.02, true));
    EXPECT_EQ(fake.faults_played(), 1);
    auto trades = exchange.user_trades(cred(), "BTCUSDT", start);
    ASSERT_TRUE(trades.ok());
    std::vector<uint64_t> closes;
    for (const auto& t : *trades)
        if (t.side == exchange::TradeSide::Sell) closes.push_back(t.time);
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_GE(closes[0], start + 30'000);
}

TEST_F(LiveTest, OneEmptyAccountAnswerIsNotProofOfFlat) {
    ASSERT_TRUE(exchange.open_market(cred(), "BTCUSDT", true, 0.01, "oehide").ok());
    fake.hold_orders(true);  // closes do not fill
    fake.hide_positions_next(1);
    EXPECT_FALSE(flatten_confirmed(env, cred(), "BTCUSDT", 0.01, true));
    EXPECT_EQ(sent("DELETE", "/fapi/v1/allOpenOrders"), 0u);
}

}  // namespace
}  // namespace vorlo::bot::engine
