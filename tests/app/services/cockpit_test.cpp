// The connection checks: one exchange's answer, and the product web service
// with the signed-in account read with the current access token.
#include "app/services/cockpit.h"
#include "fixture.h"

namespace vorlo::app::services::testing {
namespace {

class Cockpit : public ServicesFixture {
  protected:
    Cockpit() {
        // Fake time passes while each request is answered, so the latency
        // shows which requests it covers.
        web.on("GET", "/health", [this](const fakes::RecordedRequest&) {
            clock.advance(30);
            return fakes::ScriptedResponse{.status = health_status};
        });
        web.on("GET", std::string(cockpit::kAccountPath), [this](const fakes::RecordedRequest& r) {
            clock.advance(20);
            const bool valid = r.header("Authorization") == "Bearer acc-token-1";
            return fakes::ScriptedResponse{.status = valid ? account_status : 401,
                                           .body = R"({"email":"a@b.c"})"};
        });
    }
    void sign_in() { token = SecretString(std::string_view("acc-token-1")); }
    Json server() { return call_ok("cockpit_server"); }
    size_t account_requests() const { return web.count("GET", std::string(cockpit::kAccountPath)); }

    int health_status = 200;
    int account_status = 200;
};

TEST_F(Cockpit, SignedOutTheServiceIsReachedButNoAccountIsRead) {
    EXPECT_EQ(server().dump(), R"({"ok":false,"latencyMs":30,"detail":"cockpitNotSignedIn"})");
    EXPECT_EQ(account_requests(), 0u);
}

TEST_F(Cockpit, SignedInOneLatencyCoversBothRequests) {
    sign_in();
    EXPECT_EQ(server().dump(), R"({"ok":true,"latencyMs":50,"detail":"cockpitSignedIn"})");
    auto sent = web.requests("GET", std::string(cockpit::kAccountPath));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer acc-token-1");
    // The service probe never carries the token.
    EXPECT_EQ(web.requests("GET", "/health")[0].header("Authorization"), "");
}

TEST_F(Cockpit, ARefusedAccountReadNamesTheStatus) {
    sign_in();
    account_status = 403;
    EXPECT_EQ(server().dump(),
              R"({"ok":false,"latencyMs":50,"detail":"cockpitAccountFailed|403"})");
    token = SecretString(std::string_view("stale-token"));
    EXPECT_EQ(server()["detail"], "cockpitAccountFailed|401");
}

TEST_F(Cockpit, AServiceOutsideTwoHundredIsUnreachableAndTheAccountIsNotAsked) {
    sign_in();
    for (int status : {500, 404, 302}) {
        health_status = status;
        EXPECT_EQ(server().dump(),
                  R"({"ok":false,"latencyMs":null,"detail":"cockpitHostUnreachable|)" +
                      web.base_url() + R"("})")
            << status;
    }
    EXPECT_EQ(account_requests(), 0u);
}

TEST_F(Cockpit, AStoppedServiceIsUnreachable) {
    sign_in();
    web.stop();
    const Json r = server();
    EXPECT_EQ(r["ok"], false);
    EXPECT_TRUE(r["latencyMs"].is_null());
    EXPECT_EQ(r["detail"], "cockpitHostUnreachable|" + web.base_url());
}

TEST_F(Cockpit, AnAccountReadWithoutAnAnswerIsANetworkFailureWithItsLatency) {
    sign_in();
    // Answered only after the 300 ms time-out of this fixture.
    web.on("GET", std::string(cockpit::kAccountPath), [this](const fakes::RecordedRequest&) {
        clock.advance(20);
        return fakes::ScriptedResponse{.delay = std::chrono::milliseconds(600)};
    });
    EXPECT_EQ(server().dump(), R"({"ok":false,"latencyMs":50,"detail":"cockpitAccountNetwork"})");
}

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
    sources.exchange = [&asked](std::string_view id, std::string_view symbol) {
        asked.push_back(std::string(id) + " " + std::string(symbol));
        if (id == "binance")
            return ExchangeCheck{.id = "binance", .healthy = true, .latency_ms = 88};
        if (id == "bybit")
            return ExchangeCheck{.id = "bybit", .healthy = false, .latency_ms = 5001};
        return ExchangeCheck{.id = std::string(id)};
    };
    EXPECT_EQ(call_ok("cockpit_exchange", {{"exchangeId", "binance"}}).dump(),
              R"({"ok":true,"latencyMs":88,"detail":"cockpitReachable"})");
    EXPECT_EQ(call_ok("cockpit_exchange", {{"exchangeId", "bybit"}}).dump(),
              R"({"ok":false,"latencyMs":5001,"detail":"cockpitUnreachable"})");
    EXPECT_EQ(call_ok("cockpit_exchange", {{"exchangeId", "nope"}}).dump(),
              R"({"ok":false,"latencyMs":null,"detail":"cockpitUnreachable"})");
    EXPECT_EQ(asked,
              (std::vector<std::string>{"binance BTCUSDT", "bybit BTCUSDT", "nope BTCUSDT"}));
    auto bad = registry().call("cockpit_exchange", {{"exchangeId", 5}});
    EXPECT_FALSE(bad.ok());
}

}  // namespace
}  // namespace vorlo::app::services::testing
