// Where a data folder's link begins: what the service's feed held when the
// link was switched on is the account's past and is never traded; every
// alert that reached the service after is traded once, however the first
// reads of the feed go and whatever the service's clocks say.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "fakes/fake_clock.h"
#include "fakes/fake_service.h"
#include "fakes/temp_dir.h"
#include "membership/manager.h"
#include "platform/json_reader.h"
#include "platform/keychain.h"
#include "platform/runtime.h"
#include "tvlink/commands.h"
#include "tvlink/loop.h"
#include "tvlink/membership_session.h"
#include "tvlink/tasks.h"
#include "tvlink/test_bots.h"

using namespace vorlo;
using namespace vorlo::tvlink;
using namespace std::chrono_literals;
using fakes::FakeService;

namespace {

constexpr uint64_t kT = 1'800'000'000'000;
const std::string kEvents = std::string(FakeService::kWebhook) + "/events";
const std::string kStream = kEvents + "/stream";

std::string buy(const std::string& id, const std::string& symbol = "BTCUSDT",
                const std::string& price = "100") {
    return R"({"action":"buy","symbol":")" + symbol + R"(","price":)" + price +
           R"(,"tp_pct":2,"sl_pct":1,"id":")" + id + R"("})";
}

template <class P>
bool wait_until(P pred) {
    for (int i = 0; i < 12000 && !pred(); ++i) std::this_thread::sleep_for(5ms);
    return pred();
}

class LinkStart : public ::testing::Test {
  protected:
    void SetUp() override {
        service.add_account({.email = "u@example.com", .password = "pw"});
        ASSERT_TRUE(membership.login("u@example.com", SecretString("pw")).ok());
        service.set_webhook_url("https://hooks.fake.test/tv/1");
        service.set_service_now(kT);
        bots.add_tv_bot();
        // The loop's own waits, short: the test waits for what it checks.
        loop.timings = LoopTimings{.idle = 1ms,
                                   .poll_live = 1ms,
                                   .poll = 1ms,
                                   .full_page = 1ms,
                                   .poll_error = 1ms,
                                   .silence = 30000ms,
                                   .stream_retry = 1ms,
                                   .poll_period = 60000ms};
    }
    void TearDown() override {
        service.release(kEvents);
        service.release(kStream);
        stop_loop();
    }

    void switch_on() { ASSERT_TRUE(commands::tv_set_prefs(command, Prefs{true, true}).ok()); }
    void start_loop() {
        runner = std::jthread([this](std::stop_token st) { tasks::run_alert_loop(loop, st); });
    }
    void stop_loop() {
        if (!runner.joinable()) return;
        runner.request_stop();
        runner.join();
    }
    std::vector<AlertResult> results() {
        return tv.with([](Inner& in) { return in.stored.results; });
    }
    std::optional<std::string> outcome_of(const std::string& event_id) {
        for (const auto& r : results())
            if (r.event_id == event_id) return r.outcome;
        return std::nullopt;
    }
    bool handled(const std::string& event_id) {
        return wait_until([&] { return outcome_of(event_id).has_value(); });
    }

    FakeService service;
    MemorySecretStore secrets;
    membership::MembershipManager membership{
        {.secrets = secrets, .base = service.base_url(), .service = "vorlo-test"}};
    MembershipSession session{membership};
    fakes::TempDir dir;
    DataDir data{dir.path()};
    fakes::FakeClock clock;
    store::StoreManager store{clock};
    TvManager tv;
    test::TestBots bots;
    RecordingEvents events;
    LinkEnv link{tv, session, store, data, clock, bots, events};
    LoopEnv loop{.tv = tv,
                 .session = session,
                 .store = store,
                 .data_dir = data,
                 .clock = clock,
                 .handle = [this](const api::Event& e) { tasks::handle(link, e); },
                 .live_bot_running = [] { return false; }};
    commands::CommandEnv command{tv, session, store, data, clock, {}, {}, {}};
    std::jthread runner;
};

}  // namespace

// The loop's first read comes seconds after the switch: an alert the service
// received in between is this folder's; what the feed held at the switch is
// never read again.
TEST_F(LinkStart, AnAlertASecondAfterTheSwitchIsTraded) {
    const std::string past = service.add_event(buy("past"), kT - 60'000);
    switch_on();
    service.set_service_now(kT + 1000);
    const std::string alert = service.post_alert(buy("new"));
    start_loop();
    ASSERT_TRUE(handled(alert));
    stop_loop();
    EXPECT_EQ(outcome_of(past), std::nullopt);
    EXPECT_EQ(outcome_of(alert), "opened");
    EXPECT_EQ(bots.entries.size(), 1u);
    EXPECT_EQ(load_stored(store, data, clock).linked_after, past);
}

// However the first reads after the switch go, an alert the service received
// meanwhile is traded once and what it held before is not.
enum class FirstRead { Slow, ThreeUnavailable, BadJson, TimedOut, Outage };

class LinkStartFirstRead : public LinkStart, public ::testing::WithParamInterface<FirstRead> {};

TEST_P(LinkStartFirstRead, AnAlertDuringFailingFirstReadsIsTradedOnce) {
    const std::string past = service.add_event(buy("past"), kT - 60'000);
    switch_on();
    std::string alert;
    auto post = [&] { alert = service.post_alert(buy("new")); };
    auto held = [&] { return service.holding(kEvents) || service.holding(kStream); };
    auto release = [&] {
        service.release(kEvents);
        service.release(kStream);
    };
    auto reads = [&] { return service.count("GET", kEvents) + service.count("GET", kStream); };
    const size_t reads_before = reads();
    switch (GetParam()) {
        case FirstRead::Slow:
            service.hold_next(kEvents);
            service.hold_next(kStream);
            start_loop();
            ASSERT_TRUE(wait_until(held));
            post();
            release();
            break;
        case FirstRead::ThreeUnavailable:
            for (int i = 0; i < 3; ++i) {
                service.fail_next("GET", kEvents, 503, "{}");
                service.fail_next("GET", kStream, 503, "{}");
            }
            post();
            start_loop();
            break;
        case FirstRead::BadJson:
            service.malformed_next("GET", kEvents);
            service.bad_frame_next();
            post();
            start_loop();
            break;
        case FirstRead::TimedOut:
            loop.timings.silence = 300ms;
            service.hold_next(kEvents);
            service.hold_next(kStream);
            post();
            start_loop();
            break;
        case FirstRead::Outage:
            service.set_feed_down(true);
            post();
            start_loop();
            ASSERT_TRUE(wait_until([&] { return reads() >= reads_before + 3; }));
            service.set_feed_down(false);
            break;
    }
    const bool done = handled(alert);
    release();
    stop_loop();
    ASSERT_TRUE(done);
    // The first read after the switch did not deliver it.
    if (GetParam() != FirstRead::Slow) {
        EXPECT_GE(reads(), reads_before + 2);
    }
    EXPECT_EQ(outcome_of(past), std::nullopt);
    EXPECT_EQ(outcome_of(alert), "opened");
    EXPECT_EQ(bots.entries.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Reads, LinkStartFirstRead,
                         ::testing::Values(FirstRead::Slow, FirstRead::ThreeUnavailable,
                                           FirstRead::BadJson, FirstRead::TimedOut,
                                           FirstRead::Outage),
                         [](const auto& info) {
                             switch (info.param) {
                                 case FirstRead::Slow:
                                     return "Slow";
                                 case FirstRead::ThreeUnavailable:
                                     return "ThreeUnavailable";
                                 case FirstRead::BadJson:
                                     return "BadJson";
                                 case FirstRead::TimedOut:
                                     return "TimedOut";
                                 case FirstRead::Outage:
                                     return "Outage";
                             }
                             return "";
                         });

// The service's clock was five minutes ahead while the link traded an alert,
// then set right: the alerts after are stamped earlier than any time seen
// before, and are traded all the same.
TEST_F(LinkStart, AServiceClockSetBackAfterTheSwitchDropsNothing) {
    service.set_service_now(kT + 300'000);
    switch_on();
    start_loop();
    const std::string first = service.post_alert(buy("first"));
    ASSERT_TRUE(handled(first));
    service.set_service_now(kT);
    const std::string alert = service.post_alert(buy("new", "ETHUSDT"));
    ASSERT_TRUE(handled(alert));
    stop_loop();
    EXPECT_EQ(outcome_of(first), "opened");
    EXPECT_EQ(outcome_of(alert), "opened");
    EXPECT_EQ(bots.entries.size(), 2u);
}

// Alerts queued behind one whose entry takes long keep their age: B and C
// reached the service 1 s and 2 s after A, whose entry took 8 s, and the
// bot's limit is 5 s. The frame that brings them is read after A is done,
// dated by the service while A was still being entered.
TEST_F(LinkStart, AlertsQueuedBehindASlowEntryKeepTheirAge) {
    auto config = test::TestBots::tv_bot();
    config.tv->stale_s = 5;
    bots.add_tv_bot(config);
    switch_on();
    const std::string a = service.post_alert(buy("a"));
    std::string b, c;
    bots.on_act = [&] {
        if (!b.empty()) return;
        service.set_service_now(kT + 1000);
        b = service.post_alert(buy("b", "ETHUSDT"));
        service.set_service_now(kT + 2000);
        c = service.post_alert(buy("c", "1000PEPEUSDT", "0.01"));
        clock.advance(8000);  // the entry's look-up
    };
    start_loop();
    ASSERT_TRUE(handled(a));
    ASSERT_FALSE(b.empty());
    ASSERT_TRUE(handled(b));
    ASSERT_TRUE(handled(c));
    stop_loop();
    EXPECT_EQ(outcome_of(a), "opened");
    EXPECT_EQ(outcome_of(b), "tvExpired");
    EXPECT_EQ(outcome_of(c), "tvExpired");
    EXPECT_EQ(bots.entries.size(), 1u);
}

// A feed longer than any walk through its pages: switching the link on reads
// where it ends in one request, the stream begins there, and the first new
// alert waits behind nothing of the past.
TEST_F(LinkStart, ALongFeedBeginsAtItsHead) {
    std::string last;
    for (int i = 0; i < 20'001; ++i) last = service.add_event("{}", kT - 60'000);
    switch_on();
    EXPECT_EQ(service.count("GET", FakeService::kFeedHead), 1u);
    EXPECT_EQ(service.count("GET", kEvents), 0u);
    start_loop();
    const std::string alert = service.post_alert(buy("new"));
    ASSERT_TRUE(handled(alert));
    stop_loop();
    EXPECT_EQ(service.http().requests("GET", kStream).at(0).param("after"), last);
    ASSERT_EQ(results().size(), 1u);
    EXPECT_EQ(outcome_of(alert), "opened");
}

// A service that cannot tell where its feed ends in one read is paged
// through to its newest event (more than a page here): nothing of it is
// traded, and the next alert is.
TEST_F(LinkStart, AServiceWithoutTheHeadReadIsPagedThrough) {
    std::string last;
    for (int i = 0; i < 60; ++i) last = service.add_event(buy("past-" + std::to_string(i)), kT);
    service.fail_next("GET", FakeService::kFeedHead, 404, R"({"error":"not found"})");
    switch_on();
    EXPECT_EQ(service.count("GET", kEvents), 2u);
    start_loop();
    const std::string alert = service.post_alert(buy("new"));
    ASSERT_TRUE(handled(alert));
    stop_loop();
    ASSERT_EQ(results().size(), 1u);
    EXPECT_EQ(outcome_of(alert), "opened");
    ASSERT_EQ(bots.entries.size(), 1u);
    EXPECT_EQ(load_stored(store, data, clock).linked_after, last);
}

// An earlier version kept only when the link began, by the service's clock,
// and no cursor yet: what the service received up to then stays the feed's
// past after the upgrade, every later alert is traded.
TEST_F(LinkStart, AnEarlierVersionsLinkTimeKeepsItsPast) {
    auto earlier = json::read_text<Stored>(R"({"receive":true,"execute":true,"cursor":null,)"
                                           R"("results":[],"linkedAt":)" +
                                           std::to_string(kT) + "}");
    ASSERT_TRUE(earlier.ok());
    tv.with([&](Inner& in) { in.stored = *earlier; });
    const std::string past = service.add_event(buy("past"), kT - 4000);
    const std::string also = service.add_event(buy("also", "ETHUSDT"), kT - 3000);
    service.set_service_now(kT + 1000);
    const std::string alert = service.post_alert(buy("new", "1000PEPEUSDT", "0.01"));
    start_loop();
    ASSERT_TRUE(handled(alert));
    stop_loop();
    EXPECT_EQ(outcome_of(past), "tvBeforeLink");
    EXPECT_EQ(outcome_of(also), "tvBeforeLink");
    EXPECT_EQ(outcome_of(alert), "opened");
    EXPECT_EQ(bots.entries.size(), 1u);
}

// Two accounts on one folder: each reads its own feed from where its own
// link stands. The second account's past is never traded, and the alert the
// first account received while the second was signed in is traded when the
// first signs in again.
TEST_F(LinkStart, EachAccountReadsItsFeedFromWhereItsLinkStands) {
    service.add_account({.email = "b@example.com", .password = "pw", .id = "user-2"});
    switch_on();
    start_loop();
    const std::string a1 = service.post_alert(buy("a1"));
    ASSERT_TRUE(handled(a1));

    membership.logout();
    service.use_feed_of("user-2");
    service.set_webhook_url("https://hooks.fake.test/tv/2");
    std::vector<std::string> b_past;
    for (int i = 0; i < 4; ++i)
        b_past.push_back(service.add_event(buy("b-past-" + std::to_string(i), "ETHUSDT"), kT));
    const size_t streams = service.streams_opened();
    ASSERT_TRUE(membership.login("b@example.com", SecretString("pw")).ok());
    ASSERT_TRUE(wait_until([&] { return service.streams_opened() > streams; }));
    const std::string b1 = service.post_alert(buy("b1", "ETHUSDT"));
    ASSERT_TRUE(handled(b1));
    service.use_feed_of("user-1");
    const std::string a2 = service.post_alert(buy("a2", "1000PEPEUSDT", "0.01"));

    membership.logout();
    ASSERT_TRUE(membership.login("u@example.com", SecretString("pw")).ok());
    const bool done = handled(a2);
    stop_loop();
    ASSERT_TRUE(done);
    std::vector<std::pair<std::string, std::string>> outcomes;
    for (const auto& r : results()) outcomes.emplace_back(r.event_id, r.outcome);
    using Outcomes = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(outcomes, (Outcomes{{a2, "opened"}, {b1, "opened"}, {a1, "opened"}}));
    EXPECT_EQ(bots.entries.size(), 3u);
    // Kept for the next start, each account's own.
    Stored kept = load_stored(store, data, clock);
    EXPECT_EQ(kept.account, "user-1");
    EXPECT_EQ(kept.cursor, a2);
    EXPECT_EQ(kept.other_links["user-2"].cursor, b1);
    EXPECT_EQ(kept.other_links["user-2"].linked_after, b_past.back());
}

// Switching the link on needs where the feed ends: without it nothing could
// tell the account's past from new alerts, so the link stays off and says
// why. Once begun, turning it off and on again reads nothing.
TEST_F(LinkStart, TheSwitchStaysOffWhileTheFeedCannotBeRead) {
    service.set_feed_down(true);
    auto r = commands::tv_set_prefs(command, Prefs{true, true});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "tvHttp|503");
    EXPECT_EQ(tv.stored_copy().receive, false);
    EXPECT_EQ(load_stored(store, data, clock).execute, false);

    service.set_feed_down(false);
    switch_on();
    const size_t reads = service.count("GET", FakeService::kFeedHead);
    EXPECT_EQ(reads, 2u);
    ASSERT_TRUE(commands::tv_set_prefs(command, Prefs{false, false}).ok());
    service.set_feed_down(true);
    switch_on();
    EXPECT_EQ(service.count("GET", FakeService::kFeedHead), reads);
}

// Making the URL begins the link: only this folder knows the new URL, so
// what reaches the service after is this folder's, and the later switch
// reads nothing.
TEST_F(LinkStart, MakingTheUrlBeginsTheLink) {
    const std::string past = service.add_event(buy("past"), kT - 60'000);
    ASSERT_TRUE(commands::tv_create_url(command).ok());
    const std::string alert = service.post_alert(buy("new"));
    service.set_feed_down(true);
    switch_on();
    service.set_feed_down(false);
    start_loop();
    ASSERT_TRUE(handled(alert));
    stop_loop();
    EXPECT_EQ(outcome_of(past), std::nullopt);
    EXPECT_EQ(outcome_of(alert), "opened");
}

// A feed whose ids are not numbers: the link begins at its newest event all
// the same, and every later event is new.
TEST(TvLinkBegin, IdsThatAreNotNumbersBeginTheCursor) {
    Stored named;
    named.begin_link(api::FeedHead{.newest = "evt-b", .now = std::nullopt});
    EXPECT_EQ(named.cursor, "evt-b");
    EXPECT_EQ(named.linked_after, "evt-b");
    EXPECT_EQ(named.linked_at, 0u);
    EXPECT_FALSE(named.first_read());
    EXPECT_FALSE(named.before_link("evt-c", kT));

    Stored empty;
    empty.begin_link(api::FeedHead{});
    EXPECT_FALSE(empty.first_read());
    EXPECT_FALSE(empty.before_link("1", kT));
}
