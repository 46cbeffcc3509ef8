// Pairing and the desk-link commands through the command table, with the
// relay session running against the fake relay as the paired desk.
#include "link/commands.h"

#include <gtest/gtest.h>

#include "app/endpoints.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_desk.h"
#include "link/link_app.h"

namespace vorlo::link {
namespace {

using namespace std::chrono_literals;
using testing::Desk;
using testing::LinkApp;

// The next frame of the desk's that is not a heartbeat.
std::optional<Json> reply(LinkApp& app, const Desk& desk, std::chrono::milliseconds limit = 30s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        auto f = app.relay.next_frame(50ms);
        if (!f) continue;
        auto p = desk.open(*f, wall_ms(system_clock()));
        if (p && (*p)["msg"] != "heartbeat") return p;
    }
    return std::nullopt;
}

TEST(LinkCommands, SignedOutChangesNothing) {
    LinkApp app;
    auto& c = app.state.commands;
    EXPECT_EQ(c.call("link_begin_pairing").error(), "linkSignInFirst");
    EXPECT_EQ(c.call("link_pairing_status")->dump(), "null");
    EXPECT_EQ(c.call("link_state")->dump(), R"({"state":"unpaired"})");
    EXPECT_EQ(app.relay.tcp_connections(), 0u);
}

TEST(LinkCommands, PairsAnswersTheDeskAndUnpairs) {
    LinkApp app;
    ASSERT_TRUE(app.sign_in());
    auto& c = app.state.commands;
    auto view = c.call("link_begin_pairing");
    ASSERT_TRUE(view) << view.error();
    const std::string desk_id = app::endpoints::desk_id(*app.state.data_dir.path());
    const std::string qr = (*view)["qr"];
    EXPECT_EQ(qr.substr(0, qr.size() - 43),
              "ovaldfenu://pair?relay=" + app.relay.base_url() + "&desk=" + desk_id + "&k=");
    EXPECT_EQ((*view)["remainingMs"], 120000);
    EXPECT_EQ((*view)["ttlMs"], 120000);
    EXPECT_TRUE((*view)["expiredReason"].is_null());
    EXPECT_EQ(view->dump().find("\"qr\""), 1u);

    ASSERT_TRUE(app.relay.wait_upgrades(1, 30s));
    EXPECT_EQ(app.relay.upgrades()[0].desk, desk_id);
    EXPECT_TRUE(app.relay.upgrades()[0].authorization.starts_with("Bearer "));
    EXPECT_TRUE(app.wait_link("connected"));
    auto pending = c.call("link_pairing_status");
    EXPECT_EQ((*pending)["qr"], qr);
    EXPECT_LE((*pending)["remainingMs"].get<uint64_t>(), 120000u);

    auto desk = Desk::from_payload(qr);
    ASSERT_TRUE(desk);
    app.relay.send(desk->command(R"({"cmd":"status"})", wall_ms(system_clock())));
    auto status = reply(app, *desk);
    ASSERT_TRUE(status);
    EXPECT_EQ((*status)["msg"], "status");
    EXPECT_EQ((*status)["open_positions"], 0);

    // The first accepted command spent the payload.
    const auto used = c.call("link_pairing_status");
    EXPECT_EQ(used->dump(),
              R"({"qr":null,"remainingMs":0,"ttlMs":120000,"expiredReason":"pairingUsed"})");

    app.relay.send(desk->command(R"({"cmd":"stop_opening","bot":"all"})", wall_ms(system_clock())));
    auto ack = reply(app, *desk);
    ASSERT_TRUE(ack);
    EXPECT_EQ((*ack)["msg"], "ack");
    EXPECT_EQ((*ack)["for_seq"], desk->seq());
    EXPECT_EQ((*ack)["applied"], true);
    EXPECT_EQ((*ack)["reply"].dump(), R"({"code":"stopped","open":0})");

    EXPECT_EQ(c.call("link_cancel_pairing")->dump(), "null");
    EXPECT_EQ(c.call("link_state")->dump(), R"({"state":"unpaired"})");
    EXPECT_EQ(c.call("link_pairing_status")->dump(), "null");
    EXPECT_TRUE(app.relay.wait_closed(30s));
    // Cancelling with nothing paired still answers null.
    EXPECT_EQ(c.call("link_cancel_pairing")->dump(), "null");
}

TEST(LinkCommands, ANewPairingRetiresTheOldKey) {
    LinkApp app;
    ASSERT_TRUE(app.sign_in());
    auto& c = app.state.commands;
    const std::string first = (*c.call("link_begin_pairing"))["qr"];
    ASSERT_TRUE(app.relay.wait_upgrades(1, 30s));
    const std::string second = (*c.call("link_begin_pairing"))["qr"];
    EXPECT_NE(first, second);
    ASSERT_TRUE(app.relay.wait_upgrades(2, 30s));
    ASSERT_TRUE(app.wait_link("connected"));

    auto old_desk = Desk::from_payload(first);
    auto new_desk = Desk::from_payload(second);
    app.relay.send(old_desk->command(R"({"cmd":"status"})", wall_ms(system_clock())));
    EXPECT_FALSE(reply(app, *new_desk, 400ms));
    app.relay.send(new_desk->command(R"({"cmd":"status"})", wall_ms(system_clock())));
    EXPECT_TRUE(reply(app, *new_desk));
}

TEST(LinkCommands, SignedOutSessionStops) {
    LinkApp app;
    ASSERT_TRUE(app.sign_in());
    ASSERT_TRUE(app.state.commands.call("link_begin_pairing"));
    ASSERT_TRUE(app.relay.wait_upgrades(1, 30s));
    // Tokens refused from now on: the refresh cannot help either.
    app.service.revoke_access_tokens();
    app.service.revoke_refresh_tokens();
    app.relay.set_mode(fakes::FakeRelay::Mode::Refuse, 401);
    app.relay.drop();
    EXPECT_TRUE(app.wait_link("stopped"));
    EXPECT_EQ(app.state.commands.call("link_state")->dump(),
              R"({"state":"stopped","message":"linkUnauthorized"})");
}

TEST(LinkCommands, RelayHealth) {
    LinkApp app;
    auto& c = app.state.commands;
    EXPECT_EQ(c.call("link_relay_health")->dump(), "true");
    app.service.fail_next("GET", fakes::FakeService::kLinkHealth, 404);
    EXPECT_EQ(c.call("link_relay_health")->dump(), "false");
    app.state.link_env.health_timeout = 300ms;
    app.service.slow_next(fakes::FakeService::kLinkHealth, 1500ms);
    EXPECT_EQ(c.call("link_relay_health")->dump(), "false");
}

// The window on a clock of the test's.
TEST(PairingStatus, WindowEdges) {
    fakes::FakeClock clock;
    Runtime runtime;
    PairingState pairing;
    LinkRuntime link;
    LinkEnv env{.runtime = runtime, .pairing = pairing, .link = link};
    env.clock = &clock;
    const uint64_t start = wall_ms(clock);
    pairing.session = PairingSession{.desk_id = "desk-1",
                                     .relay = "wss://relay.example.com",
                                     .key = ovald_link::PairingKey::generate(),
                                     .created_at_ms = start};
    const struct {
        uint64_t at;
        const char* want_reason;
        uint64_t remaining;
    } cases[] = {{0, nullptr, 120000},
                 {119'999, nullptr, 1},
                 {120'000, nullptr, 0},
                 {120'001, "pairingExpired", 0}};
    for (const auto& c : cases) {
        clock.set_now(static_cast<int64_t>(start + c.at));
        auto v = link_pairing_status(env);
        ASSERT_TRUE(v);
        EXPECT_EQ((*v)["remainingMs"], c.remaining) << c.at;
        EXPECT_EQ((*v)["qr"].is_null(), c.want_reason != nullptr) << c.at;
        if (c.want_reason) {
            EXPECT_EQ((*v)["expiredReason"], c.want_reason);
        }
    }
    // Spending inside the window only.
    spend_pairing(pairing, start + 120'001);
    EXPECT_FALSE(pairing.session->used);
    spend_pairing(pairing, start + 120'000);
    EXPECT_TRUE(pairing.session->used);
}

}  // namespace
}  // namespace vorlo::link
