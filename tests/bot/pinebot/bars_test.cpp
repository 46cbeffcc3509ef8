/*
 * Pins down how kline pages are requested, parsed and joined into one window of closed bars. The
 * plain tests hand URLs, JSON texts and small bar lists straight to the helpers. The fixture tests
 * run load_window over HTTP against a fake exchange and read back the requests it recorded, so
 * both the bars and the paging are checked. Fake server and loader share kT0 as time origin, and
 * the cutoff passed in decides which bars count as closed.
 */
#include <gtest/gtest.h>

#include <string>

#include "bot/pinebot/bars.h"
#include "fakes/fake_binance.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_http.h"

using namespace vorlo;
using namespace vorlo::bot::pinebot;
using vorlo::bot::model::PineTimeframe;

namespace {

constexpr uint64_t kHour = 3'600'000;
// Rounded down to a full hour so that bar opens fall on hour boundaries: the remainder is 800,000
// ms, which gives 1,699,999,200,000.
constexpr uint64_t kT0 = 1'700'000'000'000 - 1'700'000'000'000 % kHour;

// Folds success and both kinds of failure into one string for table tests. The default cutoff lies
// beyond the close times used here, so no row is dropped unless a case passes its own.
std::string parse_error(std::string_view text, uint64_t cutoff = UINT64_MAX) {
    auto v = json::parse(text);
    if (!v) return "json: " + v.error();
    auto r = bars::parse(*v, cutoff);
    return r ? "<ok>" : r.error();
}

class BarFeed : public ::testing::Test {
  protected:
    // `count` hourly futures bars from kT0, the newest still forming at `now`.
    void add_bars(size_t count) {
        for (size_t i = 0; i < count; ++i)
            binance.add_kline(true, "BTCUSDT", kT0 + i * kHour, 100, 101, 99, 100.0 + i, kHour);
    }
    // Renders each recorded request as "limit" or "limit@endTime", in the order sent, so one
    // comparison covers page sizes and page ends.
    std::vector<std::string> limits() {
        std::vector<std::string> out;
        for (const auto& r : binance.http().requests("GET", "/fapi/v1/klines"))
            out.push_back(r.param("limit") +
                          (r.param("endTime").empty() ? "" : "@" + r.param("endTime")));
        return out;
    }
    Result<std::vector<pine::PineBar>> load(uint32_t n, uint64_t cutoff) {
        return bars::load_window(client, binance.base_url(), "BTCUSDT", PineTimeframe::H1, n,
                                 cutoff);
    }

    // The clock has to be declared before the fake exchange, which is constructed from it.
    fakes::FakeClock clock{static_cast<int64_t>(kT0)};
    fakes::FakeBinance binance{clock};
    http::Client client{http::ClientOptions{.total_timeout = std::chrono::seconds(10)}};
};

}  // namespace

// A limit of 0 is raised to 1 and 9000 is cut to 1500. An endTime of 0 is still written, so
// presence is decided by the optional and not by its value.
TEST(PineBarsRequest, QueryInOrderWithLimitBounds) {
    EXPECT_EQ(bars::request("http://x", "ETHUSDT", PineTimeframe::M15, std::nullopt, 0).url,
              "http://x/fapi/v1/klines?symbol=ETHUSDT&interval=15m&limit=1");
    EXPECT_EQ(bars::request("http://x", "BTCUSDT", PineTimeframe::D1, 1234, 9000).url,
              "http://x/fapi/v1/klines?symbol=BTCUSDT&interval=1d&limit=1500&endTime=1234");
    EXPECT_EQ(bars::request("http://x", "BTCUSDT", PineTimeframe::H4, 0, 300).url,
              "http://x/fapi/v1/klines?symbol=BTCUSDT&interval=4h&limit=300&endTime=0");
    EXPECT_EQ(bars::interval_ms(PineTimeframe::H4), 14'400'000u);
}

TEST(PineBarsParse, CutoffDropsTheFormingBarAndNumbersReadLikeTexts) {
    const std::string text = R"([[1000,"1.5","2","1","1.75","10",1999,"x"],)"
                             R"([2000,1.5,2,1,1.75,10,2999]])";
    auto v = json::parse(text);
    ASSERT_TRUE(v);
    auto kept = bars::parse(*v, 3000);
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->size(), 2u);
    const auto& a = (*kept)[0];
    const auto& b = (*kept)[1];
    EXPECT_EQ(a.t, 1000u);
    EXPECT_EQ(b.t, 2000u);
    EXPECT_EQ(std::tie(a.o, a.h, a.l, a.c, a.v), std::tie(b.o, b.h, b.l, b.c, b.v));
    EXPECT_EQ(bars::parse(*v, 2999)->size(), 1u);  // close time equal to the cutoff: dropped
}

TEST(PineBarsParse, Errors) {
    // A string msg is handed through even when empty; another type gives the generic text. One bad
    // row fails the whole page. Times must be non-negative whole JSON numbers, while prices and
    // volume may be texts, but not blank, padded, null or boolean.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"code":-1121,"msg":"Invalid symbol.","x":1})", "Invalid symbol."},
        {R"({"msg":""})", ""},
        {R"({"msg":5})", "unexpected kline response"},
        {R"("busy")", "unexpected kline response"},
        {R"([])", "<ok>"},
        {R"([[1,"1","1","1","1","1",2],5])", "kline row is not an array"},
        {R"([[1,"1","1","1","1","1"]])", "kline row too short"},
        {R"([[1,"1","1","1","1","1",-2]])", "kline close time"},
        {R"([[1,"1","1","1","1","1",2.5]])", "kline close time"},
        {R"([["1","1","1","1","1","1",2]])", "kline open time"},
        {R"([[1,"x","1","1","1","1",2]])", "kline open"},
        {R"([[1,"1",null,"1","1","1",2]])", "kline high"},
        {R"([[1,"1","1"," 1","1","1",2]])", "kline low"},
        {R"([[1,"1","1","1",true,"1",2]])", "kline close"},
        {R"([[1,"1","1","1","1","",2]])", "kline volume"},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(parse_error(text), want) << text;
    // Rows not yet closed are skipped before their other fields are read.
    EXPECT_EQ(parse_error(R"([[1,"1","1","1","1","1",2],["bad","x","x","x","x","x",9]])", 5),
              "<ok>");
}

// The extra bar makes up for the forming one: 301 rows are bars 99 to 399, and dropping 399 leaves
// exactly 300.
TEST_F(BarFeed, WarmUpOfThreeHundredAsksForOneMore) {
    add_bars(400);
    const uint64_t cutoff = kT0 + 399 * kHour + 5'000;  // bar 399 still forming
    auto got = load(300, cutoff);
    ASSERT_TRUE(got) << got.error();
    ASSERT_EQ(got->size(), 300u);
    EXPECT_EQ(got->back().t, kT0 + 398 * kHour);
    EXPECT_EQ(got->front().t, kT0 + 99 * kHour);
    EXPECT_EQ(limits(), std::vector<std::string>{"301"});
    auto q = binance.http().requests("GET", "/fapi/v1/klines")[0].query;
    EXPECT_EQ(q, "symbol=BTCUSDT&interval=1h&limit=301");
}

TEST_F(BarFeed, LongWarmUpPagesBackwards) {
    add_bars(6000);
    const uint64_t cutoff = kT0 + 5999 * kHour + 5'000;
    // The first page keeps bars 4500 to 5998, which is 1,499. The next two add 1,500 each, and the
    // last 501 reach back to bar 999, making 5,000.
    auto got = load(5000, cutoff);
    ASSERT_TRUE(got) << got.error();
    ASSERT_EQ(got->size(), 5000u);
    EXPECT_EQ(got->back().t, kT0 + 5998 * kHour);
    EXPECT_EQ(got->front().t, kT0 + 999 * kHour);
    for (size_t i = 1; i < got->size(); ++i) ASSERT_EQ((*got)[i].t - (*got)[i - 1].t, kHour);
    // 1,500 with one forming bar dropped, then 1,501 missing: 1,500, 1,500, 501.
    auto first = [](uint64_t bar) { return std::to_string(kT0 + bar * kHour - 1); };
    EXPECT_EQ(limits(), (std::vector<std::string>{"1500", "1500@" + first(4500),
                                                  "1500@" + first(3000), "501@" + first(1500)}));
}

// All 120 bars are closed at this cutoff, so 180 are still missing after the first page. A page
// below its limit does not stop the paging; the empty one does, and the short window is a success.
TEST_F(BarFeed, ShortHistoryEndsOnAnEmptyPage) {
    add_bars(120);
    auto got = load(300, kT0 + 200 * kHour);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->size(), 120u);
    EXPECT_EQ(limits(), (std::vector<std::string>{"301", "180@" + std::to_string(kT0 - 1)}));
}

// Readable refusals and bad rows become pineBarsFailed with the reason attached, while a malformed
// body or an unreachable server becomes pineBarsUnavailable.
TEST_F(BarFeed, FailuresOfAPage) {
    add_bars(10);
    binance.refuse_next("GET", "/fapi/v1/klines", 400, R"({"code":-1121,"msg":"Invalid symbol."})");
    EXPECT_EQ(load(300, kT0 + 20 * kHour).error(), "pineBarsFailed|Invalid symbol.");
    binance.malformed_next("GET", "/fapi/v1/klines");
    EXPECT_EQ(load(300, kT0 + 20 * kHour).error(), "pineBarsUnavailable");
    binance.http().enqueue("GET", "/fapi/v1/klines",
                           fakes::ScriptedResponse{.body = R"([[1,"1","1","1","1","1"]])"});
    EXPECT_EQ(load(300, kT0 + 20 * kHour).error(), "pineBarsFailed|kline row too short");
    // The address is taken while the server is still running, because the last load needs it after
    // the stop.
    auto gone = binance.base_url();
    binance.http().stop();
    EXPECT_EQ(bars::load_window(client, gone, "BTCUSDT", PineTimeframe::H1, 300, kT0).error(),
              "pineBarsUnavailable");
}

TEST(PineBarsPaging, AnOlderPageThatOnlyRepeatsEndsThePaging) {
    // An exchange that ignores endTime and always answers the same bars.
    fakes::FakeHttpServer server;
    server.reply("GET", "/fapi/v1/klines",
                 fakes::ScriptedResponse{.body = R"([[0,"1","1","1","1","1",999],)"
                                                 R"([1000,"1","1","1","1","1",1999]])"});
    http::Client client;
    // The first answer leaves 298 of 300 bars missing. The second adds nothing older, so the
    // loader must stop there or it would ask forever. Its endTime stays at 0, since one less would
    // wrap around in an unsigned value.
    auto got =
        bars::load_window(client, server.base_url(), "BTCUSDT", PineTimeframe::H1, 300, 5000);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->size(), 2u);
    auto sent = server.requests("GET", "/fapi/v1/klines");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].param("endTime"), "0");  // the first bar opened at 0
    EXPECT_EQ(sent[1].param("limit"), "298");
}

// The older page comes first and the bar at 3, present in both, appears once. An empty newer list
// leaves the older bars as they are.
TEST(PineBarsPaging, PrependDropsOverlap) {
    auto bar = [](uint64_t t) { return pine::PineBar{.t = t}; };
    auto merged = bars::prepend({bar(1), bar(2), bar(3)}, {bar(3), bar(4)});
    ASSERT_EQ(merged.size(), 4u);
    EXPECT_EQ(merged[2].t, 3u);
    EXPECT_EQ(bars::prepend({bar(1), bar(9)}, {}).size(), 2u);
}
