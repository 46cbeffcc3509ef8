#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "fakes/fake_clock.h"
#include "fakes/fake_service.h"
#include "fakes/temp_dir.h"
#include "membership/manager.h"
#include "platform/keychain.h"
#include "tvlink/loop.h"
#include "tvlink/membership_session.h"

using namespace vorlo;
using namespace vorlo::tvlink;
using namespace std::chrono_literals;

namespace {

const std::string kStream = std::string(fakes::FakeService::kWebhook) + "/events/stream";
const std::string kEvents = std::string(fakes::FakeService::kWebhook) + "/events";

template <class P>
bool wait_until(P pred, std::chrono::milliseconds limit = 30000ms) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return pred();
}

class AlertLoopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        service.add_account({.email = "u@example.com", .password = "pw"});
        ASSERT_TRUE(membership.login("u@example.com", SecretString("pw")).ok());
        service.set_webhook_url("https://hooks.fake.test/tv/1");
        set_prefs(true, false);
        // The folder's link began before any event here.
        tv.with([](Inner& in) { in.stored.linked_at = 0; });
        // Far off, so a slow machine never finds a stream silent; the test
        // of silence shortens it.
        env.timings.silence = 30000ms;
    }
    void set_prefs(bool receive, bool execute) {
        tv.with([&](Inner& in) {
            in.stored.receive = receive;
            in.stored.execute = execute;
        });
    }
    size_t handled_count() {
        std::lock_guard lk(mu);
        return handled.size();
    }
    // Runs one step of the loop on a thread of its own; streams block.
    std::future<milliseconds> step_async() {
        return std::async(std::launch::async,
                          [this] { return tasks::alert_step(env, state, stop.get_token()); });
    }
    std::optional<std::string> last_error() {
        return tv.with([](Inner& in) { return in.last_error; });
    }

    fakes::FakeService service;
    MemorySecretStore secrets;
    membership::MembershipManager membership{
        {.secrets = secrets, .base = service.base_url(), .service = "vorlo-test"}};
    MembershipSession session{membership};
    fakes::TempDir dir;
    DataDir data{dir.path()};
    store::StoreManager store;
    fakes::FakeClock clock;
    TvManager tv;
    std::mutex mu;
    std::vector<api::Event> handled;
    bool live = false;
    LoopEnv env{.tv = tv,
                .session = session,
                .store = store,
                .data_dir = data,
                .clock = clock,
                .handle =
                    [this](const api::Event& e) {
                        {
                            std::lock_guard lk(mu);
                            handled.push_back(e);
                        }
                        tv.with([&](Inner& in) { in.stored.cursor = e.id; });
                    },
                .live_bot_running = [this] { return live; }};
    tasks::AlertLoop state;
    std::stop_source stop;
};

}  // namespace

TEST_F(AlertLoopTest, InactiveLinkMakesNoRequest) {
    set_prefs(false, false);
    EXPECT_EQ(tasks::alert_step(env, state, stop.get_token()), 5000ms);
    EXPECT_EQ(service.count("GET", kStream), 0u);
    EXPECT_EQ(tasks::pass(env), 5000ms);
    EXPECT_EQ(service.count("GET", kEvents), 0u);
}

TEST_F(AlertLoopTest, StreamDeliversAlertsAndResumesAfterTheCursor) {
    service.set_stream_chunk_bytes(3);  // frames and line ends across chunks
    service.post_alert(R"({"action":"buy"})");
    auto step = step_async();
    ASSERT_TRUE(wait_until([&] { return handled_count() == 1; }));
    EXPECT_EQ(tv.with([](Inner& in) { return std::string(in.transport ? in.transport : ""); }),
              "stream");
    service.post_alert(R"({"action":"sell"})");
    ASSERT_TRUE(wait_until([&] { return handled_count() == 2; }));
    service.end_streams();
    EXPECT_EQ(step.get(), 0ms);  // a clean end reconnects at once
    EXPECT_EQ(handled[0].id, "1");
    EXPECT_EQ(handled[1].body, R"({"action":"sell"})");
    EXPECT_TRUE(tv.with([](Inner& in) { return in.server_clock.has_value(); }));
    EXPECT_FALSE(last_error());

    // The first request carried no cursor; the next carries the last id.
    auto step2 = step_async();
    ASSERT_TRUE(wait_until([&] { return service.open_streams() == 1; }));
    service.end_streams();
    step2.get();
    auto reqs = service.http().requests("GET", kStream);
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].query, "");
    EXPECT_EQ(reqs[0].header("Last-Event-ID"), "");
    EXPECT_EQ(reqs[1].param("after"), "2");
    EXPECT_EQ(reqs[1].header("Last-Event-ID"), "2");
    EXPECT_EQ(handled_count(), 2u);
}

TEST_F(AlertLoopTest, SilenceTwiceSwitchesToPollingForAMinute) {
    service.set_stream_pings(std::nullopt);
    env.timings.silence = 300ms;
    EXPECT_EQ(tasks::alert_step(env, state, stop.get_token()), 3000ms);
    EXPECT_EQ(last_error(), "tvStreamIdle");
    EXPECT_EQ(tv.with([](Inner& in) { return in.stream_error; }), "tvStreamIdle");
    EXPECT_EQ(tasks::alert_step(env, state, stop.get_token()), 0ms);
    ASSERT_TRUE(state.poll_until_mono);
    EXPECT_EQ(state.failures, 0u);

    service.post_alert(R"({"n":1})");
    EXPECT_EQ(tasks::alert_step(env, state, stop.get_token()), 5000ms);
    EXPECT_EQ(handled_count(), 1u);
    EXPECT_EQ(service.count("GET", kEvents), 1u);
    EXPECT_FALSE(last_error());
    EXPECT_EQ(tv.with([](Inner& in) { return std::string(in.transport); }), "poll");
    EXPECT_EQ(tv.with([](Inner& in) { return in.last_poll_at; }), uint64_t(clock.now_ms()));
    live = true;
    EXPECT_EQ(tasks::alert_step(env, state, stop.get_token()), 1000ms);
    EXPECT_EQ(service.count("GET", kStream), 2u);

    clock.advance(60'000);
    env.timings.silence = 30000ms;
    service.set_stream_pings(20ms);
    auto step = step_async();
    // The third stream open (a request is recorded before its stream is):
    // the end asked for now reaches it.
    const bool opened = wait_until([&] { return service.streams_opened() == 3; });
    if (!opened) stop.request_stop();  // a failure, not a hang
    ASSERT_TRUE(opened);
    service.end_streams();
    EXPECT_EQ(step.get(), 0ms);
}

TEST_F(AlertLoopTest, RateLimitPollsAtOnceAndCleanEndsResetTheCount) {
    service.fail_next("GET", kStream, 429, "{}");
    EXPECT_EQ(tasks::alert_step(env, state, stop.get_token()), 0ms);
    EXPECT_TRUE(state.poll_until_mono);
    EXPECT_EQ(last_error(), "tvRateLimited");

    tasks::AlertLoop fresh;
    service.fail_next("GET", kStream, 500, "{}");
    EXPECT_EQ(tasks::alert_step(env, fresh, stop.get_token()), 3000ms);
    EXPECT_EQ(last_error(), "tvHttp|500");
    // The async step must begin with `state` copied from `fresh`: set it first.
    state = fresh;
    auto step = step_async();
    ASSERT_TRUE(wait_until([&] { return service.open_streams() == 1; }));
    service.end_streams();
    step.get();
    EXPECT_EQ(state.failures, 0u);
    EXPECT_FALSE(state.poll_until_mono);
    service.fail_next("GET", kStream, 500, "{}");
    EXPECT_EQ(tasks::alert_step(env, state, stop.get_token()), 3000ms);
}

TEST_F(AlertLoopTest, RenewsOnceOn401) {
    service.revoke_access_tokens();
    auto step = step_async();
    ASSERT_TRUE(wait_until([&] { return service.open_streams() == 1; }));
    service.end_streams();
    EXPECT_EQ(step.get(), 0ms);
    EXPECT_EQ(service.count("POST", fakes::FakeService::kRefresh), 1u);
    EXPECT_EQ(service.count("GET", kStream), 2u);
}

TEST_F(AlertLoopTest, SignedOutWaitsWithoutCountingFailures) {
    membership.logout();
    EXPECT_EQ(tasks::alert_step(env, state, stop.get_token()), 5000ms);
    EXPECT_EQ(state.failures, 0u);
    EXPECT_FALSE(last_error());
    EXPECT_EQ(service.count("GET", kStream), 0u);
    state.poll_until_mono = clock.mono_ms() + 1000;
    EXPECT_EQ(tasks::alert_step(env, state, stop.get_token()), 5000ms);
    EXPECT_FALSE(last_error());
}

// Signing out ends an open stream at once; an alert that reaches the
// service meanwhile stays in the feed, and the next sign-in's stream
// delivers it.
TEST_F(AlertLoopTest, SigningOutEndsTheStreamAndLeavesLaterAlertsInTheFeed) {
    auto step = step_async();
    ASSERT_TRUE(wait_until([&] { return service.open_streams() == 1; }));
    const size_t streams = service.count("GET", kStream);
    membership.logout();
    const bool ended = step.wait_for(30s) == std::future_status::ready;
    if (!ended) service.end_streams();  // a failure, not a hang
    ASSERT_TRUE(ended);
    EXPECT_EQ(step.get(), 5000ms);
    EXPECT_EQ(tv.with([](Inner& in) { return in.transport; }), nullptr);
    EXPECT_EQ(state.failures, 0u);
    EXPECT_FALSE(last_error());

    const std::string alert = service.post_alert(R"({"n":1})");
    EXPECT_EQ(tasks::alert_step(env, state, stop.get_token()), 5000ms);
    EXPECT_EQ(service.count("GET", kStream), streams);
    EXPECT_EQ(handled_count(), 0u);

    ASSERT_TRUE(membership.login("u@example.com", SecretString("pw")).ok());
    auto again = step_async();
    ASSERT_TRUE(wait_until([&] { return handled_count() == 1; }));
    service.end_streams();
    again.get();
    EXPECT_EQ(handled[0].id, alert);
}

// A page read before a sign-out, or before the link is switched off, is not
// handled after it: the rest stays in the feed.
class PageLeftInTheFeed : public AlertLoopTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PageLeftInTheFeed, AfterTheFirstEvent) {
    const bool sign_out = GetParam();
    service.post_alert(R"({"n":1})");
    service.post_alert(R"({"n":2})");
    env.handle = [this, sign_out](const api::Event& e) {
        {
            std::lock_guard lk(mu);
            handled.push_back(e);
        }
        tv.with([&](Inner& in) { in.stored.cursor = e.id; });
        if (sign_out)
            membership.logout();
        else
            set_prefs(false, false);
    };
    EXPECT_EQ(tasks::pass(env), 5000ms);
    EXPECT_EQ(handled_count(), 1u);
    EXPECT_EQ(tv.with([](Inner& in) { return in.stored.cursor; }), "1");
}

INSTANTIATE_TEST_SUITE_P(Changes, PageLeftInTheFeed, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "SignOut" : "SwitchOff"; });

TEST_F(AlertLoopTest, PollPagesAndTheirWaits) {
    for (int i = 0; i < 50; ++i) service.post_alert("{}");
    EXPECT_EQ(tasks::pass(env), 250ms);
    EXPECT_EQ(tasks::pass(env), 5000ms);
    service.post_alert("{}");
    live = true;
    EXPECT_EQ(tasks::pass(env), 1000ms);
    EXPECT_EQ(handled_count(), 51u);
    auto reqs = service.http().requests("GET", kEvents);
    EXPECT_EQ(reqs[0].query, "limit=50");
    EXPECT_EQ(reqs[1].query, "limit=50&after=50");

    service.fail_next("GET", kEvents, 503, "{}");
    EXPECT_EQ(tasks::pass(env), 30000ms);
    EXPECT_EQ(last_error(), "tvHttp|503");
}

// Switched off, the link reads nothing: its stream closes at once, before
// any other event comes, and an alert that reaches the service after stays
// in the feed for when the link is on again.
TEST_F(AlertLoopTest, TurningOffTheLinkClosesTheStreamAtOnce) {
    auto step = step_async();
    ASSERT_TRUE(wait_until([&] { return service.open_streams() == 1; }));
    set_prefs(false, false);
    const bool closed = step.wait_for(30s) == std::future_status::ready;
    if (!closed) stop.request_stop();  // a failure, not a hang
    EXPECT_EQ(step.get(), 0ms);
    ASSERT_TRUE(closed);
    const std::string alert = service.post_alert("{}");
    EXPECT_EQ(tasks::alert_step(env, state, stop.get_token()), 5000ms);
    EXPECT_EQ(handled_count(), 0u);

    set_prefs(true, false);
    auto again = step_async();
    ASSERT_TRUE(wait_until([&] { return handled_count() == 1; }));
    service.end_streams();
    again.get();
    EXPECT_EQ(handled[0].id, alert);
}

// A stream the service accepted is online at once, though no alert came yet;
// when it ends, the link is no longer on a stream.
TEST_F(AlertLoopTest, AnAcceptedStreamIsOnlineBeforeItsFirstAlert) {
    service.set_stream_pings(std::nullopt);
    tv.with([](Inner& in) { in.last_error = "tvStreamIdle"; });
    auto transport = [&] {
        return tv.with([](Inner& in) { return std::string(in.transport ? in.transport : ""); });
    };
    auto step = step_async();
    ASSERT_TRUE(wait_until([&] { return transport() == "stream"; }));
    EXPECT_EQ(handled_count(), 0u);
    EXPECT_FALSE(last_error());
    service.end_streams();
    EXPECT_EQ(step.get(), 0ms);
    EXPECT_EQ(transport(), "");
}

namespace {

// The session as the loop sees it, telling how often the loop looked at
// which sign-in holds.
class Watched final : public api::Session {
  public:
    explicit Watched(api::Session& s) : s_(s) {}
    std::string base() const override { return s_.base(); }
    std::optional<SecretString> fresh_access_token() override { return s_.fresh_access_token(); }
    bool renew(const SecretString& stale) override { return s_.renew(stale); }
    std::optional<uint64_t> sign_in_id() const override {
        ++looks;
        return s_.sign_in_id();
    }
    std::optional<std::string> account() const override { return s_.account(); }
    bool wait_change(std::optional<uint64_t> seen, std::stop_token stop,
                     milliseconds limit) override {
        return s_.wait_change(seen, std::move(stop), limit);
    }
    mutable std::atomic<int> looks{0};

  private:
    api::Session& s_;
};

}  // namespace

// A start restores the session a moment after the loop first looked: the
// stream opens then, not at the loop's next look.
TEST_F(AlertLoopTest, ARestoredSessionOpensTheStreamAtOnce) {
    membership::MembershipManager restored{
        {.secrets = secrets, .base = service.base_url(), .service = "vorlo-test"}};
    MembershipSession restored_session{restored};
    Watched watched{restored_session};
    LoopEnv at_start{.tv = tv,
                     .session = watched,
                     .store = store,
                     .data_dir = data,
                     .clock = clock,
                     .handle = env.handle,
                     .live_bot_running = env.live_bot_running,
                     .timings = env.timings};
    at_start.timings.idle = 600'000ms;
    std::jthread runner([&](std::stop_token st) { tasks::run_alert_loop(at_start, st); });
    // It looked and found nobody signed in.
    ASSERT_TRUE(wait_until([&] { return watched.looks >= 2; }));
    ASSERT_TRUE(restored.restore().authenticated);
    EXPECT_TRUE(wait_until([&] { return service.open_streams() == 1; }));
    runner.request_stop();
}

TEST_F(AlertLoopTest, StopEndsAWaitingStream) {
    service.set_stream_pings(std::nullopt);
    auto step = step_async();
    ASSERT_TRUE(wait_until([&] { return service.open_streams() == 1; }));
    stop.request_stop();
    EXPECT_EQ(step.wait_for(30s), std::future_status::ready);
}
