/*
 * Checks how a presets document is parsed and how the feed caches it. One sample document drives
 * the parser tests, whole or with pieces cut out, and is then served over a fake HTTP service to
 * the feed. The feed test is a single sequence on a fake clock: each step relies on the copy, the
 * time and the request count that earlier steps left, so its steps cannot be reordered.
 */
#include <gtest/gtest.h>

#include "app/presets_live.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_service.h"

namespace vorlo::app::presets_live {
namespace {

using fakes::FakeService;

// The second template holds just five keys, so one document covers both present and absent fields;
// `extra` is a key the view does not have.
const std::string kDoc = R"({"t0":"2025-01-01","updated_at":"u","data_end":"e","days":12,
  "min_days_for_ranking":7.5,"extra":1,"templates":[
  {"id":"dca-1","return_pct":12,"bots":3,"cycles":10,"open_cycles":1,"worst_dd_pct":-4.5,
   "history":[{"d":"2025-01-02","r":1.5},{"d":"2025-01-03","r":2,"dd":-1}],"symbols":["BTCUSDT"],
   "universe_month":"2025-01"},
  {"id":"grid-1","return_pct":-1.25,"bots":0,"cycles":0,"open_cycles":0}]})";

// The dumped text is compared, so key order and number form count: `days` 12 becomes 12.0 while
// `bots` stays 3. Absent values become null, absent lists become [].
TEST(PresetsParse, ViewKeysAndDefaults) {
    auto p = parse(kDoc);
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(
        Json(*p).dump(),
        R"({"t0":"2025-01-01","updatedAt":"u","dataEnd":"e","days":12.0,"minDaysForRanking":7.5,)"
        R"("templates":[{"id":"dca-1","returnPct":12.0,"bots":3,"cycles":10,"openCycles":1,)"
        R"("worstDdPct":-4.5,"medianDdPct":null,"winRateCycles":null,"history":[{"d":"2025-01-02",)"
        R"("r":1.5,"dd":null},{"d":"2025-01-03","r":2.0,"dd":-1.0}],"symbols":["BTCUSDT"],)"
        R"("universeMonth":"2025-01"},{"id":"grid-1","returnPct":-1.25,"bots":0,"cycles":0,)"
        R"("openCycles":0,"worstDdPct":null,"medianDdPct":null,"winRateCycles":null,"history":[],)"
        R"("symbols":[],"universeMonth":null}]})");
}

TEST(PresetsParse, UnreadableDocuments) {
    // `what` must occur in `from`: otherwise find gives npos and replace throws.
    auto without = [](const std::string& from, const std::string& what) {
        std::string s = from;
        s.replace(s.find(what), what.size(), "");
        return s;
    };
    // Each entry breaks one thing. A null `history` is refused although a missing one reads as
    // empty.
    for (
        const std::string& bad : {
            without(kDoc, R"("min_days_for_ranking":7.5,)"),
            without(kDoc, R"("open_cycles":1,)"),
            std::string(
                R"({"t0":"a","updated_at":"u","data_end":"e","days":1,"min_days_for_ranking":1,)"
                R"("templates":[{"id":"x","return_pct":1,"bots":-1,"cycles":0,"open_cycles":0}]})"),
            std::string(
                R"({"t0":"a","updated_at":"u","data_end":"e","days":1,"min_days_for_ranking":1,)"
                R"("templates":[{"id":"x","return_pct":1,"bots":2.5,"cycles":0,"open_cycles":0}]})"),
            std::string(
                R"({"t0":"a","updated_at":"u","data_end":"e","days":1,"min_days_for_ranking":1,)"
                R"("templates":[{"id":"x","return_pct":1,"bots":1,"cycles":0,"open_cycles":0,"history":null}]})"),
            std::string(
                R"({"t0":"a","updated_at":"u","data_end":"e","days":1,"min_days_for_ranking":1,)"
                R"("templates":[{"id":"x","return_pct":1,"bots":1,"cycles":0,"open_cycles":0,"history":[{"d":"1"}]}]})"),
            kDoc + "x",
            std::string("<html>"),
        }) {
        auto r = parse(bad);
        ASSERT_FALSE(r.ok()) << bad;
        EXPECT_EQ(r.error(), "liveUnavailable");
    }
}

TEST(PresetsFeedTest, TenMinuteCopyAndFailures) {
    FakeService service;
    fakes::FakeClock clock;
    http::Client http;
    PresetsFeed feed(PresetsOptions{
        .base = [&] { return service.base_url() + "/"; }, .clock = clock, .transport = &http});
    EXPECT_EQ(feed.presets_live().error(), "liveUnavailable");  // 404 with a non-document body
    service.set_presets_live(kDoc);
    ASSERT_TRUE(feed.presets_live().ok());
    EXPECT_EQ(service.http().requests().back().path, FakeService::kPresetsLive);
    // One millisecond short of ten minutes. The count of 2 is the failed first request, which was
    // not kept, plus the fetch that filled the copy.
    clock.advance(599'999);
    ASSERT_TRUE(feed.presets_live().ok());
    EXPECT_EQ(service.count("GET", FakeService::kPresetsLive), 2u);
    // At 600'000 ms the copy has expired: request 3 fails, and request 4 goes out at once because
    // a failure is not remembered.
    clock.advance(1);
    service.fail_next("GET", FakeService::kPresetsLive, 500, "<html>");
    EXPECT_EQ(feed.presets_live().error(), "liveUnavailable");  // the stale copy is not served
    ASSERT_TRUE(feed.presets_live().ok());
    EXPECT_EQ(service.count("GET", FakeService::kPresetsLive), 4u);
    clock.set_now(clock.now_ms() - 5'000'000);  // clock set back: still fresh
    ASSERT_TRUE(feed.presets_live().ok());
    EXPECT_EQ(service.count("GET", FakeService::kPresetsLive), 4u);
}

}  // namespace
}  // namespace vorlo::app::presets_live
