// Candle history pages: paging against the fake service, the reply classes
// and their codes.
#include <gtest/gtest.h>

#include <string>

#include "fakes/fake_service.h"
#include "market/history.h"
#include "signal/time.h"

namespace vorlo::market::history {
namespace {

using fakes::FakeService;

// Each test gets a fixture of its own, and with it a fresh fake service, account and token. The
// constructor body runs after the members are built, so the service already has an address when
// the login is posted. The token read from that reply is the bearer fetch_page sends.
class HistoryTest : public ::testing::Test {
  protected:
    HistoryTest() {
        service.add_account(fakes::FakeAccount{.email = "a@b.c", .password = "p"});
        auto r = http.post_json(service.base_url() + FakeService::kLogin,
                                R"({"email":"a@b.c","password":"p"})");
        token = Json::parse(r->body)["access_token"].get<std::string>();
    }
    FakeService service;
    http::Client http{http::ClientOptions{.total_timeout = std::chrono::seconds(5)}};
    std::string token;
};

// A span bound as the callers write it: UTC to the second.
std::string at_s(int64_t ms) {
    // The first 19 characters run up to the seconds, so the fraction goes and the Z has to be put
    // back: kT0 gives 2023-11-14T22:00:00Z.
    std::string t = signal::time::format_ms(static_cast<uint64_t>(ms));
    return t.substr(0, 19) + "Z";
}

// % binds tighter than the minus, so this cuts the time back to the full hour: 1'700'000'000'000
// less 800'000 is 1'699'999'200'000.
constexpr int64_t kT0 = 1'700'000'000'000 - 1'700'000'000'000 % 3'600'000;

TEST_F(HistoryTest, PagesWalkASpan) {
    std::vector<FakeService::FakeCandle> candles;
    for (int i = 0; i < 10; ++i)
        candles.push_back({kT0 + i * 3'600'000LL, 100.0 + i, 101.0 + i, 99.0 + i, 100.5 + i});
    service.add_candles("BTCUSDT", "futures", "1h", candles);
    std::vector<Candle> got;
    // Spans starting at hours 0, 4 and 8 give three pages of 4, 4 and 2 candles. Each span starts
    // where the one before ended, so a total of 10 needs the end to be exclusive; otherwise the
    // candles at hours 4 and 8 would come twice.
    for (int64_t start = kT0; start < kT0 + 10 * 3'600'000LL; start += 4 * 3'600'000LL) {
        auto p = fetch_page(http, service.base_url(), token, "BTCUSDT", "futures", "1h",
                            at_s(start), at_s(start + 4 * 3'600'000LL));
        ASSERT_TRUE(p.ok()) << p.error().to_code();
        EXPECT_EQ(p->source, "fake");
        got.insert(got.end(), p->candles.begin(), p->candles.end());
    }
    ASSERT_EQ(got.size(), 10u);
    EXPECT_EQ(got[3], (Candle{kT0 + 3 * 3'600'000LL, 103, 104, 102, 103.5}));
    auto sent = service.http().requests("GET", FakeService::kHistory);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].param("start"), at_s(kT0));
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + token);
    // 39 characters reach just past "interval=", which pins the order of the first three
    // parameters in the raw query.
    EXPECT_EQ(sent[0].query.substr(0, 39), "symbol=BTCUSDT&market=futures&interval=");
}

TEST_F(HistoryTest, PageBodies) {
    auto p = parse_page("{}");
    ASSERT_TRUE(p.ok());
    EXPECT_TRUE(p->candles.empty());
    EXPECT_FALSE(p->source);
    EXPECT_FALSE(p->coverage);
    EXPECT_EQ(p->skipped, 0u);
    p = parse_page(R"({"candles":null,"source":"   "})");
    ASSERT_TRUE(p.ok());
    EXPECT_FALSE(p->source);
    // An unreadable time costs only its own candle, counted in skipped. A source with text in it
    // keeps its spaces, while the blank one above counts as absent.
    p = parse_page(R"({"candles":[{"ts":"yesterday","o":1,"h":1,"l":1,"c":1}],"source":" s "})");
    ASSERT_TRUE(p.ok());
    EXPECT_TRUE(p->candles.empty());
    EXPECT_EQ(p->skipped, 1u);
    EXPECT_EQ(p->source, " s ");
    // A candle priced at 0 or below is dropped alone.
    p = parse_page(R"({"candles":[{"ts":"2024-01-02T03:04:05Z","o":0,"h":1,"l":1,"c":1},)"
                   R"({"ts":"2024-01-02T03:05:00Z","o":1,"h":1,"l":-1,"c":1},)"
                   R"({"ts":"2024-01-02T03:06:00Z","o":2,"h":3,"l":1,"c":2}]})");
    ASSERT_TRUE(p.ok());
    ASSERT_EQ(p->candles.size(), 1u);
    EXPECT_EQ(p->candles[0].open, 2);
    EXPECT_EQ(p->skipped, 2u);
    p = parse_page(
        R"({"coverage":{"expected_candles":10,"candle_count":null,"coverage_pct":90.5}})");
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p->coverage, (Coverage{10, std::nullopt, 90.5}));
    // These fail the page as a whole instead of skipping one candle: a price sent as text, a
    // missing close, text after the object, a repeated key, an array at the top level.
    for (const char* bad : {
             R"({"candles":[{"ts":"2024-01-02T03:04:05Z","o":"1","h":1,"l":1,"c":1}]})",
             R"({"candles":[{"ts":"2024-01-02T03:04:05Z","o":1,"h":1,"l":1}]})",
             R"({"candles":[]} trailing)",
             R"({"source":"a","source":"b"})",
             "[1,2]",
         }) {
        auto r = parse_page(bad);
        ASSERT_FALSE(r.ok()) << bad;
        EXPECT_EQ(r.error().to_code(), "historyBadResponse") << bad;
    }
}

TEST_F(HistoryTest, ErrorReplies) {
    const std::string long_text(300, 'y');
    struct Case {
        int status;
        std::string body;
        std::string code;
    };
    // A text under "error" comes before "message", and a null "error" still hides "message", so
    // that row ends with the bare code. Control characters are dropped before the text is judged,
    // which leaves nothing of two line feeds, and 300 characters are cut to 160. Upstream codes
    // carry the status first, then a space and the text if there is one.
    const Case cases[] = {
        {401, "", "historyUnauthorized"},
        {403, "", "historyUnauthorized"},
        {404, "", "historyNotAvailable"},
        {429, "", "historyRateLimited"},
        {402, "", "historyUpstream|402"},
        {500, R"({"error":{"message":"db down"}})", "historyUpstream|500 db down"},
        {500, "<html>oops</html>", "historyUpstream|500"},
        {502, R"({"message":"gateway"})", "historyUpstream|502 gateway"},
        {400, R"({"error":")" + long_text + R"("})", "historyBadRequest|" + std::string(160, 'y')},
        {400, R"({"error":"\n\n"})", "historyBadRequest"},
        {400, R"({"error":null,"message":"ignored"})", "historyBadRequest"},
        {400, R"({"error":"bad\u0001 span"})", "historyBadRequest|bad span"},
    };
    for (const auto& c : cases) {
        service.fail_next("GET", FakeService::kHistory, c.status, c.body);
        auto p = fetch_page(http, service.base_url(), token, "BTCUSDT", "spot", "1m",
                            "2024-01-01T00:00:00Z", "2024-01-02T00:00:00Z");
        ASSERT_FALSE(p.ok()) << c.body;
        EXPECT_EQ(p.error().to_code(), c.code) << c.status << " " << c.body;
    }
    // Nothing is expected to listen on port 1, so the connection fails and no status exists to
    // choose a code from.
    auto p = fetch_page(http, "http://127.0.0.1:1", token, "BTCUSDT", "spot", "1m",
                        "2024-01-01T00:00:00Z", "2024-01-02T00:00:00Z");
    EXPECT_EQ(p.error().to_code(), "historyNetwork");
}

}  // namespace
}  // namespace vorlo::market::history
