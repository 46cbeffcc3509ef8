#include <gtest/gtest.h>

#include "bot/model_test_util.h"
#include "bot/pinebot/types.h"

using namespace vorlo;
using namespace vorlo::bot::pinebot;
using namespace vorlo::bot::model::testing;

namespace {

PineResult bare_result() {
    PineResult r;
    r.key = bar_key("ab12", "BTCUSDT", 1'700'003'600'000);
    r.symbol = "BTCUSDT";
    r.script_hash = "ab12";
    r.timeframe = PineTimeframe::H1;
    r.bar_time = 1'700'000'000'000;
    r.bar_close_ms = 1'700'003'600'000;
    r.bar_close = 100.5;
    r.handled_at = 1'700'003'605'000;
    r.triggers = {{"alert#0", "Long", PineAction::Buy}};
    r.outcome = "pineRunning";
    r.bot_name = "Trend";
    return r;
}

}  // namespace

TEST(PineBotRecords, ResultWithoutFillWritesEveryKeyAsNull) {
    EXPECT_EQ(
        compact(bare_result()),
        R"({"key":"pine:ab12:BTCUSDT:1700003600000","symbol":"BTCUSDT","scriptHash":"ab12","timeframe":"1h",)"
        R"("barTime":1700000000000,"barCloseMs":1700003600000,"barClose":100.5,"handledAt":1700003605000,)"
        R"("triggers":[{"id":"alert#0","title":"Long","action":"buy"}],"outcome":"pineRunning","note":null,)"
        R"("side":null,"botName":"Trend","mode":"paper","positionId":null,"requestedQty":null,"filledQty":null,)"
        R"("fillPrice":null,"slippagePct":null,"stopPct":null,"targetPct":null})");
}

TEST(PineBotRecords, FullResultRoundTrips) {
    auto r = bare_result();
    r.outcome = "flipped";
    r.note = "pineConflict";
    r.side = Direction::Short;
    r.mode = TradeMode::Live;
    r.position_id = "manual-pine-0123456789abcdef01234567";
    r.requested_qty = 0.5;
    r.filled_qty = 0.5;
    r.fill_price = 99.25;
    r.slippage_pct = -1.25;
    r.stop_pct = 2;
    r.target_pct = 4;
    EXPECT_EQ(round_trip(r), r);
    auto text = to_text(r);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, compact(r));
}

TEST(PineBotRecords, StoredBodiesThatReadAndThatDoNot) {
    std::string body = compact(bare_result());
    auto with_extra = "{\"extra\":[1,2]," + body.substr(1);
    EXPECT_EQ(read_ok<PineResult>(with_extra), bare_result());
    auto without = [&](const std::string& key) {
        auto j = Json::parse(body);
        j.erase(key);
        return text_error<PineResult>(j.dump());
    };
    EXPECT_TRUE(without("key").starts_with("missing field `key`")) << without("key");
    EXPECT_NE(without("outcome"), "<ok>");
    EXPECT_EQ(without("note"), "<ok>");
    EXPECT_EQ(without("targetPct"), "<ok>");
}

TEST(PineBotRecords, SymbolNeverRunWritesNullsAndEmptyList) {
    PineSymbolStatus s{.symbol = "ETHUSDT"};
    EXPECT_EQ(
        compact(s),
        R"({"symbol":"ETHUSDT","lastRunAt":null,"lastBarTime":null,"barsUsed":null,"runMs":null,)"
        R"("lastFired":[],"lastError":null,"lastNote":null})");
    s.last_error = PineRunError{"runtime", "Division by zero.", 3, 7, 1'000, 2'000};
    EXPECT_NE(compact(s).find(
                  R"("lastError":{"kind":"runtime","message":"Division by zero.","line":3,"col":7,)"
                  R"("barTime":1000,"atMs":2000})"),
              std::string::npos);
}

TEST(PineBotRecords, PendingRoundTripsWithItsPlannedPosition) {
    PinePending p;
    p.planned.signal_id = "manual-pine-00";
    p.planned.bot_kind = BotKind::Pine;
    p.planned.symbol = "BTCUSDT";
    p.planned.live = true;
    p.planned.qty = 0.01;
    p.tp = Level::pct(4);
    p.sl = Level::pct(2);
    p.sent_at = 1'700'000'000'000;
    auto text = to_text(p);
    ASSERT_TRUE(text);
    EXPECT_EQ(read_ok<PinePending>(*text), p);
    EXPECT_NE(text->find(R"(,"tp":{"kind":"pct","value":4.0},"sl":{"kind":"pct","value":2.0},)"
                         R"("sentAt":1700000000000})"),
              std::string::npos);
    p.planned.entry = std::nan("");
    EXPECT_EQ(to_text(p).error(), "positionNotFinite|entry");
}

TEST(PineBotRecords, StatusOfAnUnconfiguredBot) {
    EXPECT_EQ(
        compact(PineStatus{}),
        R"({"configured":false,"running":false,"mode":null,"armed":false,"scriptHash":null,)"
        R"("timeframe":null,"halted":null,"failedInARow":0,"opensToday":0,"maxOpensPerDay":0,)"
        R"("pending":0,"pilotLeft":0,"nextBarClose":null,"symbols":[]})");
}

TEST(PineBotRecords, TextThatIsNotUtf8HasNoBody) {
    auto r = bare_result();
    r.bot_name = "\xff";
    EXPECT_EQ(to_text(r).error(), "storeWriteFailed");
}
