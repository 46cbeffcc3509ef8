// The connection checks: one exchange's answer, and the product web service
// with the signed-in account read with the current access token.
#include "app/services/cockpit.h"
#include "fixture.h"

namespace vorlo::app::services::testing {
namespace {

using fakes::FakeService;

// Scripts the two requests of the server check. The probe moves the fake clock by 30 ms and the
// account read by 20 ms, so a latency of 30 means only the probe was timed and 50 means both were.
class Cockpit : public ServicesFixture {
  protected:
    Cockpit() {
        // Fake time passes while each request is answered, so the latency
        // shows which requests it covers.
        service.http().on("GET", FakeService::kHealth, [this](const fakes::RecordedRequest&) {
            clock.advance(30);
            // Read when the request is answered, so a test can change `health_status` after
            // construction.
            return fakes::ScriptedResponse{.status = health_status};
        });
        service.on_authorized("GET", FakeService::kMe,
                              [this](const fakes::RecordedRequest&, const fakes::FakeAccount& a) {
                                  clock.advance(20);
                                  return FakeService::json_reply({{"email", a.email}});
                              });
    }
    Json server() { return call_ok("cockpit_server"); }
    size_t account_requests() const { return service.count("GET", FakeService::kMe); }

    int health_status = 200;
};

// Being reachable is not enough for `ok`: without a session the check stops after the probe and
// reports its 30 ms.
TEST_F(Cockpit, SignedOutTheServiceIsReachedButNoAccountIsRead) {
    EXPECT_EQ(server().dump(), R"({"ok":false,"latencyMs":30,"detail":"cockpitNotSignedIn"})");
    EXPECT_EQ(account_requests(), 0u);
}

TEST_F(Cockpit, SignedInOneLatencyCoversBothRequests) {
    sign_in();
    EXPECT_EQ(server().dump(), R"({"ok":true,"latencyMs":50,"detail":"cockpitSignedIn"})");
    auto sent = service.http().requests("GET", FakeService::kMe);
    ASSERT_EQ(sent.size(), 1u);
    // Exactly one account read was sent, and it carried the session's current token.
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + *session.access_token());
    // The service probe never carries the token.
    EXPECT_EQ(service.http().requests("GET", FakeService::kHealth)[0].header("Authorization"), "");
}

TEST_F(Cockpit, ARefusedAccountReadNamesTheStatus) {
    sign_in();
    // The forced reply takes the place of the scripted handler, so its 20 ms never pass and the
    // latency stays at 30.
    service.fail_next("GET", FakeService::kMe, 403);
    EXPECT_EQ(server().dump(),
              R"({"ok":false,"latencyMs":30,"detail":"cockpitAccountFailed|403"})");
    // A token the service no longer takes is used as it is, without a refresh.
    service.revoke_access_tokens();
    EXPECT_EQ(server()["detail"], "cockpitAccountFailed|401");
    // The check only reports the 401. It does not renew the session, which would hide the state it
    // is meant to show.
    EXPECT_EQ(service.count("POST", FakeService::kRefresh), 0u);
}

TEST_F(Cockpit, AServiceOutsideTwoHundredIsUnreachableAndTheAccountIsNotAsked) {
    sign_in();
    // A redirect counts as unreachable just like an error status. No latency is given, even though
    // the service did answer.
    for (int status : {500, 404, 302}) {
        health_status = status;
        EXPECT_EQ(server().dump(),
                  R"({"ok":false,"latencyMs":null,"detail":"cockpitHostUnreachable|)" +
                      service.base_url() + R"("})")
            << status;
    }
    // Counted after all three rounds: a failed probe ends the check before the token is used.
    EXPECT_EQ(account_requests(), 0u);
}

// No answer at all gives the same result as a bad status, with the base address as the detail.
TEST_F(Cockpit, AStoppedServiceIsUnreachable) {
    sign_in();
    service.http().stop();
    EXPECT_EQ(server().dump(), R"({"ok":false,"latencyMs":null,"detail":"cockpitHostUnreachable|)" +
                                   service.base_url() + R"("})");
}

TEST_F(Cockpit, AnAccountReadWithoutAnAnswerIsANetworkFailureWithItsLatency) {
    sign_in();
    // Answered only after the 300 ms time-out of this fixture.
    service.on_authorized(
        "GET", FakeService::kMe, [this](const fakes::RecordedRequest&, const fakes::FakeAccount&) {
            // The fake clock moves as soon as the request arrives, while the reply is held back
            // for 600 ms of real time, twice the time-out. The latency is therefore 30 + 20 = 50
            // although no answer came.
            clock.advance(20);
            return fakes::ScriptedResponse{.delay = std::chrono::milliseconds(600)};
        });
    EXPECT_EQ(server().dump(), R"({"ok":false,"latencyMs":50,"detail":"cockpitAccountNetwork"})");
}

// No status means no answer. 199 and 300 lie just outside the accepted range of 200 to 299, and
// 204 shows that success is not limited to 200. `ok` is left out where false is expected.
TEST(CockpitAccountResult, MapsTheAnswer) {
    EXPECT_EQ(cockpit::account_result(std::nullopt, 9),
              (cockpit::PingResult{.latency_ms = 9, .detail = "cockpitAccountNetwork"}));
    EXPECT_EQ(cockpit::account_result(401, 9),
              (cockpit::PingResult{.latency_ms = 9, .detail = "cockpitAccountFailed|401"}));
    EXPECT_EQ(cockpit::account_result(199, 9).detail, "cockpitAccountFailed|199");
    EXPECT_EQ(cockpit::account_result(300, 9).detail, "cockpitAccountFailed|300");
    EXPECT_EQ(cockpit::account_result(204, 9),
              (cockpit::PingResult{.ok = true, .latency_ms = 9, .detail = "cockpitSignedIn"}));
}

TEST(CockpitBearer, TheTokenTravelsOnlyOverTlsOrToThisMachine) {
    EXPECT_TRUE(cockpit::bearer_may_travel("https://ovald.app"));
    EXPECT_TRUE(cockpit::bearer_may_travel("HTTPS://ovald.app"));
    EXPECT_TRUE(cockpit::bearer_may_travel("http://127.0.0.1:8080"));
    EXPECT_TRUE(cockpit::bearer_may_travel("http://localhost:3000"));
    EXPECT_FALSE(cockpit::bearer_may_travel("http://ovald.app"));
    EXPECT_FALSE(cockpit::bearer_may_travel("http://127.0.0.1.evil.example"));
    EXPECT_FALSE(cockpit::bearer_may_travel("ftp://ovald.app"));
    EXPECT_FALSE(cockpit::bearer_may_travel("wss://ovald.app"));
}

TEST_F(Cockpit, ExchangeCheckReportsTheExchangeManagersAnswer) {
    std::vector<std::string> asked;
    // Stands in for the exchange manager and records what it was asked; it is set before the first
    // command builds the registry.
    sources.exchange = [&asked](std::string_view id, std::string_view symbol) {
        asked.push_back(std::string(id) + " " + std::string(symbol));
        if (id == "binance")
            return ExchangeCheck{.id = "binance", .healthy = true, .latency_ms = 88};
        if (id == "bybit")
            return ExchangeCheck{.id = "bybit", .healthy = false, .latency_ms = 5001};
        // Leaves health and latency at their defaults, which the command reports as not ok with a
        // null latency.
        return ExchangeCheck{.id = std::string(id)};
    };
    EXPECT_EQ(call_ok("cockpit_exchange", {{"exchangeId", "binance"}}).dump(),
              R"({"ok":true,"latencyMs":88,"detail":"cockpitReachable"})");
    EXPECT_EQ(call_ok("cockpit_exchange", {{"exchangeId", "bybit"}}).dump(),
              R"({"ok":false,"latencyMs":5001,"detail":"cockpitUnreachable"})");
    EXPECT_EQ(call_ok("cockpit_exchange", {{"exchangeId", "nope"}}).dump(),
              R"({"ok":false,"latencyMs":null,"detail":"cockpitUnreachable"})");
    // The caller passes only an exchange id; the symbol is added by the command and is the same
    // for each exchange.
    EXPECT_EQ(asked,
              (std::vector<std::string>{"binance BTCUSDT", "bybit BTCUSDT", "nope BTCUSDT"}));
    // An id that is not a string is refused as a bad argument.
    EXPECT_FALSE(registry().call("cockpit_exchange", {{"exchangeId", 5}}).ok());
}

}  // namespace
}  // namespace vorlo::app::services::testing
