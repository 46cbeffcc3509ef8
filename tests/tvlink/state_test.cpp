#include <gtest/gtest.h>

#include "fakes/fake_clock.h"
#include "fakes/temp_dir.h"
#include "tvlink/state.h"

using namespace vorlo;
using namespace vorlo::tvlink;
using bot::model::Level;
using signal::Direction;

namespace {

AlertResult result(std::string id) {
    AlertResult r;
    r.event_id = std::move(id);
    r.outcome = "received";
    return r;
}

}  // namespace

TEST(TvState, SeenByCursorOrResults) {
    Stored s;
    s.cursor = "42";
    EXPECT_TRUE(s.seen_event("41"));
    EXPECT_TRUE(s.seen_event("42"));
    EXPECT_TRUE(s.seen_event("+42"));
    EXPECT_FALSE(s.seen_event("43"));
    s.results.push_back(result("43"));
    EXPECT_TRUE(s.seen_event("43"));
    // Texts that are not plain numbers fall back to the results.
    for (const char* id : {"abc", "-1", "", "+", "4 2"}) EXPECT_FALSE(s.seen_event(id)) << id;
    s.results.push_back(result("abc"));
    EXPECT_TRUE(s.seen_event("abc"));
    s.cursor = "x9";
    EXPECT_FALSE(s.seen_event("1"));
}

TEST(TvState, RecordKeepsTheNewestHundred) {
    Stored s;
    for (int i = 0; i < 101; ++i) s.record(result(std::to_string(i)));
    ASSERT_EQ(s.results.size(), 100u);
    EXPECT_EQ(s.results.front().event_id, "100");
    EXPECT_EQ(s.results.back().event_id, "1");
}

TEST(TvState, UpdateFromAFill) {
    Stored s;
    auto r = result("7");
    r.alert_price = 100;
    r.slippage_pct = 9;
    s.record(r);
    s.update("7", {.avg_fill = 101,
                   .filled_qty = 0.5,
                   .direction = Direction::Long,
                   .received_at = 1000,
                   .server_now = 1500});
    auto& got = s.results[0];
    EXPECT_EQ(got.outcome, "opened");
    EXPECT_EQ(got.filled_qty, 0.5);
    EXPECT_EQ(got.avg_fill, 101);
    EXPECT_DOUBLE_EQ(*got.slippage_pct, 1);
    EXPECT_EQ(got.latency_ms, 500u);
    s.update("7", {.avg_fill = 101,
                   .filled_qty = 0.5,
                   .direction = Direction::Short,
                   .received_at = 2000,
                   .server_now = 1500});
    EXPECT_DOUBLE_EQ(*got.slippage_pct, -1);
    EXPECT_EQ(got.latency_ms, 0u);
    got.alert_price = 0;
    s.update("7", {.avg_fill = 101, .filled_qty = 0.5});
    EXPECT_FALSE(got.slippage_pct);
    EXPECT_FALSE(got.latency_ms);
    // Unknown ids change nothing.
    Stored before = s;
    s.update("8", {.avg_fill = 1, .filled_qty = 1});
    EXPECT_EQ(s, before);
}

TEST(TvState, OpensOfTheDay) {
    Stored s;
    const uint64_t day = 1'700'006'400'000;  // a UTC midnight
    EXPECT_EQ(s.opens_today(day + 5), 0u);
    s.count_open(day + 5);
    s.count_open(day + 86'399'999);
    EXPECT_EQ(s.opens, (Opens{day, 2}));
    EXPECT_EQ(s.opens_today(day + 10), 2u);
    EXPECT_EQ(s.opens_today(day + 86'400'000), 0u);
    s.count_open(day + 86'400'000);
    EXPECT_EQ(s.opens, (Opens{day + 86'400'000, 1}));
}

TEST(TvState, JsonForms) {
    Stored s;
    EXPECT_EQ(Json(s).dump(), R"({"receive":false,"execute":false,"cursor":null,"results":[]})");
    auto r = result("5");
    r.received_at = 9;
    r.handled_at = 10;
    EXPECT_EQ(Json(r).dump(),
              R"({"eventId":"5","receivedAt":9,"handledAt":10,"action":null,"symbol":null,)"
              R"("bot":null,"outcome":"received","positionId":null,"test":false,"botName":null,)"
              R"("mode":null,"requestedQty":null,"filledQty":null,"avgFill":null,)"
              R"("alertPrice":null,"slippagePct":null,"latencyMs":null,"strategy":null})");
    s.receive = true;
    s.cursor = "5";
    s.results.push_back(r);
    s.seen.push_back({"abcd", std::nullopt, 3});
    s.opens = Opens{86'400'000, 2};
    PendingEntry p;
    p.event_id = "5";
    p.planned.signal_id = "manual-tv-x";
    p.planned.bot_kind = bot::model::BotKind::TradingView;
    p.planned.symbol = "BTCUSDT";
    p.tp = Level::pct(2);
    p.sl = Level::price(90);
    p.sent_at = 11;
    s.pending.push_back(p);
    s.notify_touched = true;
    s.linked_at = 12;
    s.linked_after = "4";
    s.account = "user-1";
    s.results.front().account = "user-1";
    s.other_links["user-2"] = LinkPoint{.cursor = "8", .linked_at = 2, .linked_after = "3"};
    // The page never sees whose feed an alert came from.
    EXPECT_EQ(Json(s.results.front()), Json(r));
    std::string text = Json(s).dump();
    EXPECT_NE(text.find(R"("seen":[{"hash":"abcd","tag":null,"atMs":3}],"opens":[86400000,2],)"
                        R"("pending":[{"eventId":"5","planned":{)"),
              std::string::npos);
    EXPECT_NE(text.find(R"("tp":{"kind":"pct","value":2.0},"sl":{"kind":"price","value":90.0},)"
                        R"("sentAt":11,"receivedAt":null}],"notifyTouched":true,"linkedAt":12,)"
                        R"("linkedAfter":"4","account":"user-1","links":{"user-2":)"
                        R"({"cursor":"8","linkedAt":2,"linkedAfter":"3"}}})"),
              std::string::npos);
    EXPECT_NE(text.find(R"("latencyMs":null,"strategy":null,"account":"user-1"}])"),
              std::string::npos);
    auto back = json::read_text<Stored>(text);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, s);

    // A link begun by an earlier version kept only its time: it has begun,
    // and what the service received up to that time was the feed's past.
    auto earlier = json::read_text<Stored>(R"({"receive":true,"cursor":null,"linkedAt":12})");
    ASSERT_TRUE(earlier.ok());
    EXPECT_FALSE(earlier->first_read());
    EXPECT_TRUE(earlier->before_link("1", 8));
    EXPECT_TRUE(earlier->before_link("1", 12));
    EXPECT_FALSE(earlier->before_link("1", 13));
    EXPECT_FALSE(earlier->before_link("1", std::nullopt));
    earlier->cursor = "1";  // still once an event of its past was listed
    EXPECT_TRUE(earlier->before_link("2", 9));

    // Every key optional, unknown ones ignored; a pending entry needs its keys.
    auto sparse = json::read_text<Stored>(R"({"results": [{"eventId": "1"}], "other": 1})");
    ASSERT_TRUE(sparse.ok());
    EXPECT_EQ(sparse->results[0].outcome, "");
    EXPECT_EQ(json::read_text<Stored>(R"({"pending": [{"eventId": "1"}]})").error(),
              "missing field `planned` at line 1 column 29");
    // Prefs as a command argument: both keys, or the array form.
    EXPECT_EQ(json::read_text<Prefs>(R"([false, true])")->execute, true);
    EXPECT_EQ(json::read_text<Prefs>(R"({"receive": true})").error(),
              "missing field `execute` at line 1 column 17");
}

TEST(TvState, LoadAndSave) {
    fakes::TempDir dir;
    DataDir data(dir.path());
    fakes::FakeClock clock;
    store::StoreManager store(clock);
    EXPECT_EQ(load_stored(store, data, clock), Stored{});
    Stored s;
    s.execute = true;
    s.cursor = "3";
    ASSERT_TRUE(save_stored(store, data, s).ok());
    std::optional<std::string> none;
    EXPECT_EQ(load_stored(store, data, clock, &none), s);
    EXPECT_EQ(none, std::nullopt);

    // Unreadable texts give the defaults and are kept aside, not lost.
    for (const char* bad : {"not json", "42", R"({"receive": true} x)", R"({"pending": [{}]})"}) {
        ASSERT_TRUE(store.set_meta(dir.path(), "tvlink.state", bad).ok());
        clock.advance(1);
        std::optional<std::string> set_aside;
        EXPECT_EQ(load_stored(store, data, clock, &set_aside), Stored{}) << bad;
        const std::string key = "tvlink.state.unreadable." + std::to_string(clock.now_ms());
        EXPECT_EQ(set_aside, std::optional<std::string>(key));
        auto aside = store.get_meta(dir.path(), key);
        ASSERT_TRUE(aside.ok());
        EXPECT_EQ(*aside, std::optional<std::string>(bad));
    }
    // Trailing white space is fine.
    ASSERT_TRUE(store.set_meta(dir.path(), "tvlink.state", "{\"receive\": true}\r\n\t ").ok());
    EXPECT_TRUE(load_stored(store, data, clock).receive);

    DataDir missing(Result<std::filesystem::path>(Err{"appDataDirUnavailable"}));
    EXPECT_EQ(save_stored(store, missing, s).error(), "appDataDirUnavailable");
}

// Only an id that is a number at or below a numeric start was in the feed
// before the link began; the service gives every other id after the cursor.
TEST(TvState, WhatCameBeforeTheLink) {
    LinkPoint numbered;
    numbered.begin(api::FeedHead{.newest = "60", .now = 12});
    EXPECT_EQ(numbered, (LinkPoint{.cursor = "60", .linked_at = 12, .linked_after = "60"}));
    struct Case {
        const char* id;
        bool before;
    };
    for (const auto& [id, before] : {Case{"7", true}, Case{"60", true}, Case{"+60", true},
                                     Case{"61", false}, Case{"evt-x", false}, Case{"100x", false},
                                     Case{"18446744073709551616", false}, Case{"", false}}) {
        EXPECT_EQ(numbered.before_link(id, 1), before) << id;
    }
    LinkPoint empty;
    empty.begin(api::FeedHead{.newest = std::nullopt, .now = 12});
    EXPECT_FALSE(empty.first_read());
    EXPECT_FALSE(empty.cursor);
    EXPECT_FALSE(empty.before_link("1", 5));  // no clock decides
    EXPECT_FALSE(empty.read_after());
    // A link begun before the cursor began with it reads after its start.
    EXPECT_EQ((LinkPoint{.linked_at = 1, .linked_after = "9"}).read_after(), "9");
}

// Each account keeps its own cursor and link start in the folder; what an
// earlier version kept is the first account's to be read.
TEST(TvState, EachAccountHasItsOwnLink) {
    auto s = *json::read_text<Stored>(
        R"({"cursor":"5","linkedAt":1,"linkedAfter":"2","results":[{"eventId":"45"}]})");
    EXPECT_FALSE(s.account);
    EXPECT_TRUE(s.use_account("a"));
    EXPECT_EQ(s.account, "a");
    EXPECT_EQ(s.cursor, "5");
    EXPECT_TRUE(s.seen_event("45"));
    EXPECT_FALSE(s.use_account("a"));

    EXPECT_TRUE(s.first_read_for("b"));
    s.begin_link_for("b", api::FeedHead{.newest = "40", .now = 3});
    EXPECT_EQ(s.cursor, "5");  // the one in use stays
    EXPECT_FALSE(s.first_read_for("b"));
    EXPECT_TRUE(s.use_account("b"));
    EXPECT_EQ(s.point(), (LinkPoint{.cursor = "40", .linked_at = 3, .linked_after = "40"}));
    EXPECT_FALSE(s.seen_event("45"));  // a's alert 45 is not b's
    s.record(result("41"));
    s.cursor = "41";
    EXPECT_TRUE(s.use_account("a"));
    EXPECT_EQ(s.point(), (LinkPoint{.cursor = "5", .linked_at = 1, .linked_after = "2"}));
    EXPECT_FALSE(s.seen_event("41"));
    EXPECT_TRUE(s.seen_event("45"));

    auto back = json::read_text<Stored>(Json(s).dump());
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, s);
    EXPECT_TRUE(back->use_account("b"));
    EXPECT_EQ(back->cursor, "41");
    EXPECT_TRUE(back->seen_event("41"));
    // A new account on the folder never began.
    EXPECT_TRUE(back->use_account("c"));
    EXPECT_TRUE(back->first_read());
}
