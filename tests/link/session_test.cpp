// The relay session against the fake relay: headers, heartbeats, answers,
// rejected frames, drops, clean ends, refused upgrades, handshakes that never
// complete, a relay that goes silent, and the end of the pairing window.
#include "link/session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "fakes/fake_clock.h"
#include "fakes/fake_desk.h"
#include "fakes/fake_relay.h"

namespace vorlo::link {
namespace {

using namespace std::chrono_literals;
using fakes::FakeRelay;
using ovald_desk_link::DeskLink;
using ovald_desk_link::kPairingWindowMs;
using SKind = LinkState::Kind;
using ovald_desk_link::AckReply;
using ovald_desk_link::BotSelector;
using ovald_desk_link::DeskStatus;

constexpr const char* kDeskId = "desk-7";

// Gives the same 32 bytes on each call, so the DeskLink and the test's Desk hold one shared key
// without passing it around.
ovald_link::PairingKey key() {
    return *ovald_link::PairingKey::from_bytes(std::string(32, 'q'));
}

// Counts status calls in a counter owned by the test. The control itself is moved into the
// DeskLink, so a reference is the way the test can still read the count.
class CountingControl final : public ovald_desk_link::DeskControl {
  public:
    explicit CountingControl(std::atomic<int>& n) : n_(n) {}
    DeskStatus status() override {
        ++n_;
        return DeskStatus{.bots_running = {"pine"}};
    }
    // The other commands give fixed answers and leave the counter alone, so the count stands for
    // status commands only.
    AckReply stop_opening(BotSelector) override { return AckReply::stopped(0); }
    AckReply close_all(BotSelector) override { return AckReply::closed(0, 0); }
    AckReply start(BotSelector) override { return AckReply::make("nothing_to_start"); }

  private:
    std::atomic<int>& n_;
};

// Runs one relay session on its own thread and records what it does. The session's callbacks write
// under mu, and the test waits on the condition variable or reads copies. Limits in env and the
// token are to be changed before start(), because the session thread uses them from then on.
struct Rig {
    explicit Rig(const Clock& clock = system_clock()) : clock_(clock) {
        env.clock = &clock_;
        env.second = 60ms;
        env.heartbeat_tick = 400ms;
        env.heartbeat_gap_ms = 400;
        // Limits no test means to reach stay far off, so a slow machine
        // never ends a connection on its own; the tests of a limit shorten it.
        env.ws = ws::Options{.connect_timeout = 30s,
                             .tls_timeout = 30s,
                             .handshake_timeout = 30s,
                             .idle_timeout = 30s,
                             .write_timeout = 30s};
        env.fresh_token = [this]() -> std::optional<std::string> {
            std::lock_guard lk(mu);
            return token;
        };
        // Counts the request and reports refresh_ok, but leaves token as it is, so fresh_token
        // still hands out the same string after a "successful" refresh.
        env.refresh_after_unauthorized = [this](std::string_view) {
            ++refreshes;
            return refresh_ok.load();
        };
        env.spend_pairing = [this] { ++spent; };
        env.diag = [this](const std::string& line) {
            std::lock_guard lk(mu);
            diag.push_back(line);
        };
        // The pairing window is measured on the rig's clock. With a FakeClock it therefore runs
        // out only when a test advances that clock.
        const uint64_t now = wall_ms(clock_);
        link = std::make_shared<DeskLink>(std::make_unique<CountingControl>(statuses), kDeskId,
                                          key(), now, now + kPairingWindowMs);
        // Every state written, however briefly it holds.
        state->on_set([this](const LinkState& s) {
            {
                std::lock_guard lk(mu);
                // Equal states in a row are stored once, so a test can compare the history with an
                // exact list.
                if (seen.empty() || !(seen.back() == s)) seen.push_back(s);
            }
            changed.notify_all();
        });
    }
    // Joins the session before any member is destroyed, as its callbacks capture this and use mu,
    // diag and seen.
    ~Rig() { stop(); }

    // An empty URL means the rig's own relay. The URL is captured by value because the thread
    // outlives this call.
    void start(std::string url = {}) {
        if (url.empty()) url = relay.base_url();
        thread = std::jthread([this, url](std::stop_token st) {
            run(env, url, kDeskId, link, state, st);
            {
                std::lock_guard lk(mu);
                // Set under mu although it is atomic: a waiter that has just checked its predicate
                // cannot then miss the notification.
                done = true;
            }
            changed.notify_all();
        });
    }
    // Assigning an empty jthread requests a stop and joins the old thread, so run has returned by
    // the time this does. A second call finds nothing to join.
    void stop() { thread = {}; }

    bool wait_state(const LinkState& want, std::chrono::milliseconds limit = 30s) {
        std::unique_lock lk(mu);
        // Looks at the newest state only. One that is overtaken before the waiter wakes is not
        // reported here, but it remains in states().
        return changed.wait_for(lk, limit, [&] { return !seen.empty() && seen.back() == want; });
    }
    bool wait_done(std::chrono::milliseconds limit = 30s) {
        std::unique_lock lk(mu);
        return changed.wait_for(lk, limit, [&] { return done.load(); });
    }
    std::vector<LinkState> states() {
        std::lock_guard lk(mu);
        return seen;
    }
    // The next frame that is not a heartbeat, opened.
    std::optional<Json> next_reply(std::chrono::milliseconds limit = 30s) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            // Short waits of 50 ms let the loop recheck its deadline. Heartbeats and frames that
            // the desk cannot open are both passed over, so a nullopt means no usable reply, not a
            // silent wire.
            auto f = relay.next_frame(50ms);
            if (!f) continue;
            auto p = desk.open(*f, wall_ms(clock_));
            if (p && (*p)["msg"] != "heartbeat") return p;
        }
        return std::nullopt;
    }

    // Held by reference, so a test declares its FakeClock before the Rig.
    const Clock& clock_;
    FakeRelay relay;
    testing::Desk desk{key(), kDeskId};
    // Declared before link, whose control refers to statuses, so the counter outlives the control.
    std::atomic<int> statuses{0}, refreshes{0}, spent{0};
    std::atomic<bool> refresh_ok{false}, done{false};
    std::mutex mu;
    std::condition_variable changed;
    std::optional<std::string> token = "tok-1";
    std::vector<std::string> diag;
    std::vector<LinkState> seen;
    SessionEnv env;
    SharedLink link;
    SharedLinkState state = std::make_shared<LinkStateCell>();
    std::jthread thread;
};

LinkState retrying(uint64_t s) {
    return LinkState{.kind = SKind::Retrying, .in_secs = s};
}
LinkState stopped(std::string code) {
    return LinkState{.kind = SKind::Stopped, .message = code};
}

TEST(RelaySession, ConnectsWithItsHeadersBeatsAtOnceAndAnswersAsked) {
    Rig r;
    r.start();
    ASSERT_TRUE(r.relay.wait_upgrades(1, 30s));
    const auto up = r.relay.upgrades()[0];
    EXPECT_EQ(up.target, "/link/desk");
    EXPECT_EQ(up.authorization, "Bearer tok-1");
    EXPECT_EQ(up.desk, kDeskId);
    EXPECT_TRUE(r.wait_state(LinkState{.kind = SKind::Connected}));

    // The first 30 s tick fires at once: a heartbeat with seq 1.
    auto first = r.relay.next_frame(30s);
    ASSERT_TRUE(first);
    auto beat = r.desk.open(*first, wall_ms(system_clock()));
    ASSERT_TRUE(beat);
    EXPECT_EQ((*beat)["msg"], "heartbeat");
    // The sequence number is read from the envelope itself, not from the opened message.
    EXPECT_EQ(ovald_link::read_envelope(*first)->seq, 1u);

    // Nothing is sent unasked but heartbeats; one status per status command.
    EXPECT_FALSE(r.next_reply(300ms));
    r.relay.send(r.desk.command(R"({"cmd":"status"})", wall_ms(system_clock())));
    auto status = r.next_reply();
    ASSERT_TRUE(status);
    EXPECT_EQ((*status)["msg"], "status");
    EXPECT_EQ((*status)["bots_running"], Json::array({"pine"}));
    EXPECT_FALSE(r.next_reply(300ms));
    EXPECT_EQ(r.statuses, 1);
    // A single accepted status command is enough to spend the pairing and leave the link paired.
    EXPECT_EQ(r.spent, 1);
    {
        std::lock_guard lk(r.link->mu);
        EXPECT_TRUE(r.link->paired());
    }
    // Heartbeats go on, never closer together than the gap: the times they
    // carry are the session's own, so a slow delivery does not count.
    std::vector<uint64_t> beats{(*beat)["at_ms"].get<uint64_t>()};
    const auto until = std::chrono::steady_clock::now() + 30s;
    // One beat is already in the list, so two more are collected. Anything else that arrives is
    // ignored, and the deadline keeps a session without heartbeats from hanging the test.
    while (beats.size() < 3 && std::chrono::steady_clock::now() < until)
        if (auto f = r.relay.next_frame(50ms))
            if (auto m = r.desk.open(*f, wall_ms(system_clock())); m && (*m)["msg"] == "heartbeat")
                beats.push_back((*m)["at_ms"].get<uint64_t>());
    ASSERT_EQ(beats.size(), 3u);
    // With a gap of 400 ms, beats at 1000, 1400 and 1900 pass, while 1000 followed by 1399 fails.
    for (size_t i = 1; i < beats.size(); ++i) EXPECT_GE(beats[i] - beats[i - 1], 400u) << i;
}

TEST(RelaySession, RejectedEnvelopesAreReportedAndTheConnectionStays) {
    Rig r;
    r.start();
    ASSERT_TRUE(r.relay.wait_upgrades(1, 30s));
    const uint64_t now = wall_ms(system_clock());
    // Each wrong sender differs in one thing: stranger has the right desk id and another key,
    // elsewhere the right key and another desk id. That way each one meets its own rejection.
    testing::Desk stranger{*ovald_link::PairingKey::from_bytes(std::string(32, 'z')), kDeskId};
    testing::Desk elsewhere{key(), "desk-other"};
    r.relay.send("not an envelope");
    r.relay.send(elsewhere.command(R"({"cmd":"status"})", now));
    r.relay.send(stranger.command(R"({"cmd":"status"})", now));
    r.relay.send(r.desk.command(R"({"cmd":"status"})", now));
    // The good command is sent last, so its reply shows that the three bad frames before it have
    // been handled and their diagnostic lines are complete.
    ASSERT_TRUE(r.next_reply());
    std::vector<std::string> lines;
    {
        std::lock_guard lk(r.mu);
        lines = r.diag;
    }
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[0].starts_with("link: envelope rejected: bozuk zarf: ")) << lines[0];
    EXPECT_EQ(lines[1], "link: envelope rejected: envelope is for another desk");
    EXPECT_EQ(lines[2], "link: envelope rejected: signature did not verify");
    // Still a single upgrade: the rejections did not cost the connection.
    EXPECT_EQ(r.relay.upgrades().size(), 1u);
    EXPECT_EQ(r.statuses, 1);
}

TEST(RelaySession, DropsBackOffAndACleanEndStartsTheCountOver) {
    // Wall time stands still, so every reconnect is within the heartbeat gap.
    fakes::FakeClock clock;
    Rig r(clock);
    r.start();
    ASSERT_TRUE(r.relay.wait_upgrades(1, 30s));
    // Waiting for this heartbeat fixes the moment from which the gap counts, so the later silence
    // is down to the gap and not to a slow start.
    ASSERT_TRUE(r.relay.next_frame(30s));  // the first heartbeat
    r.relay.drop();
    ASSERT_TRUE(r.relay.wait_upgrades(2, 30s));
    // A reconnect within the heartbeat gap sends no heartbeat at once.
    EXPECT_FALSE(r.relay.next_frame(200ms));
    r.relay.drop();
    ASSERT_TRUE(r.relay.wait_upgrades(3, 30s));
    r.relay.end_stream();
    ASSERT_TRUE(r.relay.wait_upgrades(4, 30s));
    r.relay.drop();
    ASSERT_TRUE(r.relay.wait_upgrades(5, 30s));

    std::vector<LinkState> retries;
    for (const auto& s : r.states())
        if (s.kind == SKind::Retrying) retries.push_back(s);
    // The first drop waits 1 and the second 2. The clean end adds no Retrying state and resets the
    // count, so the third drop waits 1 again.
    EXPECT_EQ(retries, (std::vector<LinkState>{retrying(1), retrying(2), retrying(1)}));
    // The session, not the relay, decides; it answers on the newest link.
    r.relay.send(r.desk.command(R"({"cmd":"status"})", wall_ms(clock)));
    EXPECT_TRUE(r.next_reply());
}

TEST(RelaySession, RefusedUpgrades) {
    // refresh_ok is what the refresh callback answers, refreshes how often it is called, and tries
    // how many TCP connections the relay sees before the session stops.
    const struct {
        int status;
        bool refresh_ok;
        LinkState end;
        int refreshes;
        size_t tries;
    } cases[] = {
        {409, false, stopped("linkDeskConflict"), 0, 1},
        {403, false, stopped("linkUnauthorized"), 1, 1},
        // One refresh that gives a newer token, then the second 401 ends it.
        {401, true, stopped("linkUnauthorized"), 1, 2},
    };
    for (const auto& c : cases) {
        // A new rig for each case, so the counters and the connection count start at zero.
        Rig r;
        r.relay.set_mode(FakeRelay::Mode::Refuse, c.status);
        r.refresh_ok = c.refresh_ok;
        r.start();
        EXPECT_TRUE(r.wait_state(c.end)) << c.status;
        // A 409 stops without a refresh. A 403 asks for one, is told no and stops after one
        // connection. The 401 is told yes, connects again and is refused, but does not refresh a
        // second time.
        EXPECT_EQ(r.refreshes, c.refreshes) << c.status;
        EXPECT_EQ(r.relay.tcp_connections(), c.tries) << c.status;
    }
    // Any other status is retried.
    Rig r;
    r.relay.set_mode(FakeRelay::Mode::Refuse, 502);
    r.start();
    // A third connection can only follow two retries, so retrying(2) has been recorded by now.
    ASSERT_TRUE(r.relay.wait_connections(3, 30s));
    r.stop();
    const auto states = r.states();
    EXPECT_NE(std::find(states.begin(), states.end(), retrying(2)), states.end());
    EXPECT_EQ(r.refreshes, 0);
}

TEST(RelaySession, HandshakesThatNeverCompleteAreRetried) {
    for (const char* scheme : {"ws://", "wss://"}) {
        Rig r;
        // Only these two limits are shortened, so it is a stalled TLS or upgrade handshake that
        // ends each attempt. They must be set before start().
        r.env.ws.tls_timeout = 300ms;
        r.env.ws.handshake_timeout = 300ms;
        r.relay.set_mode(FakeRelay::Mode::Stall);
        std::string url = r.relay.base_url();
        url.replace(0, 5, scheme);
        r.start(url);
        // A second connection shows that the first attempt was given up and followed by a retry.
        ASSERT_TRUE(r.relay.wait_connections(2, 30s)) << scheme;
        EXPECT_TRUE(r.relay.upgrades().empty());
        const auto states = r.states();
        EXPECT_NE(std::find(states.begin(), states.end(), retrying(1)), states.end()) << scheme;
        EXPECT_EQ(std::count(states.begin(), states.end(), LinkState{.kind = SKind::Connected}), 0);
    }
}

TEST(RelaySession, ASilentRelayIsFoundAndLeft) {
    Rig r;
    r.env.ws.idle_timeout = 600ms;
    // Unlike Stall, this mode completes the upgrade and goes quiet afterwards, so the idle limit
    // is tested and not the handshake limit.
    r.relay.set_mode(FakeRelay::Mode::Silent);
    r.start();
    ASSERT_TRUE(r.relay.wait_upgrades(1, 30s));
    // No pong comes back to the keep-alive ping: the idle limit ends it.
    ASSERT_TRUE(r.relay.wait_upgrades(2, 30s));
    const auto states = r.states();
    EXPECT_NE(std::find(states.begin(), states.end(), retrying(1)), states.end());
}

TEST(RelaySession, PairingWindowEndsAnUnpairedSession) {
    fakes::FakeClock clock;
    Rig r(clock);
    r.start();
    ASSERT_TRUE(r.relay.wait_upgrades(1, 30s));
    ASSERT_TRUE(r.wait_state(LinkState{.kind = SKind::Connected}));
    // Moves to the exact end of the window, which still counts as inside it. One millisecond more
    // ends the session.
    clock.advance(kPairingWindowMs);
    // Real time, since the fake clock stands still: it gives the session thread a chance to expire
    // too early if the boundary were wrong.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(r.state->get().kind, SKind::Connected);
    clock.advance(1);
    EXPECT_TRUE(r.wait_state(stopped("pairingExpired")));
    EXPECT_TRUE(r.relay.wait_closed(30s));
    // run itself returns, so an expired pairing is final and not retried.
    EXPECT_TRUE(r.wait_done());
}

TEST(RelaySession, NoUsableTokenStopsBeforeConnecting) {
    // The two unusable tokens are none at all and one with a line break, which would begin a new
    // header line if it were copied into the upgrade request.
    for (std::optional<std::string> token :
         {std::optional<std::string>{}, std::optional<std::string>{"tok\r\nX-Evil: 1"}}) {
        Rig r;
        r.token = token;
        r.start();
        EXPECT_TRUE(r.wait_state(stopped("linkUnauthorized")));
        // Zero TCP connections: the token is checked before the relay is contacted at all.
        EXPECT_EQ(r.relay.tcp_connections(), 0u);
    }
}

TEST(RelaySession, ClassifiesFailures) {
    using EK = ws::Error::Kind;
    using DK = Disconnect::Kind;
    // Only a refusal with 401, 403 or 409 gets special treatment. Other statuses, I/O errors,
    // timeouts and even a bad URL are classed as worth a retry.
    const struct {
        ws::Error e;
        DK want;
    } cases[] = {
        {{.kind = EK::Refused, .status = 401}, DK::Unauthorized},
        {{.kind = EK::Refused, .status = 403}, DK::Unauthorized},
        {{.kind = EK::Refused, .status = 409}, DK::DeskConflict},
        {{.kind = EK::Refused, .status = 404}, DK::Retry},
        {{.kind = EK::Io, .status = 0}, DK::Retry},
        {{.kind = EK::Timeout}, DK::Retry},
        {{.kind = EK::Url}, DK::Retry},
    };
    for (const auto& c : cases) EXPECT_EQ(classify(c.e).kind, c.want) << c.e.status;
}

TEST(LinkStateView, Forms) {
    // A default LinkState is the unpaired one. Comparing the dumped text also fixes the key order,
    // and shows that in_secs and message appear only for the kinds that use them.
    EXPECT_EQ(Json(LinkState{}).dump(), R"({"state":"unpaired"})");
    EXPECT_EQ(Json(LinkState{.kind = SKind::Connecting}).dump(), R"({"state":"connecting"})");
    EXPECT_EQ(Json(LinkState{.kind = SKind::Connected}).dump(), R"({"state":"connected"})");
    EXPECT_EQ(Json(retrying(8)).dump(), R"({"state":"retrying","in_secs":8})");
    EXPECT_EQ(Json(stopped("pairingExpired")).dump(),
              R"({"state":"stopped","message":"pairingExpired"})");
}

}  // namespace
}  // namespace vorlo::link
