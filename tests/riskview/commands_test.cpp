// The risk view commands through the app's command table, against the fake
// product web service's candle history with a signed-in account.
#include <gtest/gtest.h>

#include <cmath>

#include "app/env.h"
#include "fakes/fake_service.h"
#include "fakes/fake_shell.h"
#include "fakes/temp_dir.h"
#include "lib/app_state.h"
#include "platform/keychain.h"
#include "riskview/replay.h"
#include "signal/time.h"

namespace vorlo::riskview::testing {
namespace {

using fakes::FakeService;

// Commands run by name through a real AppState whose service address points at the fake service.
// The constructor only registers the account with that service, so a test starts signed out and
// must call sign_in before it expects candle history.
class RiskViewCommands : public ::testing::Test {
  protected:
    RiskViewCommands() {
        service.add_account(fakes::FakeAccount{.email = "a@b.c", .password = "p"});
    }
    Result<Json> call(std::string_view name, const Json& args = Json::object()) {
        return state.commands.call(name, args);
    }
    // ASSERT_TRUE in a helper returns from the helper alone, so after a failed login the test body
    // still runs on.
    void sign_in() {
        ASSERT_TRUE(call("membership_login", {{"email", "a@b.c"}, {"password", "p"}}).ok());
    }
    // Hourly candles of [start, end) moving k times a wave.
    void candles(const std::string& symbol, int64_t start, int64_t end, double k) {
        std::vector<FakeService::FakeCandle> out;
        // The end is exclusive. The log price at hour h is k * 0.02 * sin(h), and each bar opens
        // at the previous hour's value, so there are no gaps. Every hourly log return is k times
        // that of a k = 1 series, which makes k the beta to expect.
        for (int64_t t = start; t < end; t += 3'600'000) {
            const double h = double(t / 3'600'000);
            const double o = 100 * std::exp(k * 0.02 * std::sin(h - 1));
            const double c = 100 * std::exp(k * 0.02 * std::sin(h));
            out.push_back({t, o, std::max(o, c), std::min(o, c), c});
        }
        service.add_candles(symbol, "futures", "1h", out);
    }

    FakeService service;
    fakes::TempDir tmp;
    Runtime runtime;
    fakes::FakeShell shell;
    MemorySecretStore secrets;
    // Declared last because its initialiser reads service.base_url() and tmp.path(), and members
    // are built in declaration order.
    AppState state{
        AppEnv{.runtime = runtime,
               .shell = shell,
               .secrets = secrets,
               .data_dir = DataDir(tmp.path()),
               .settings = {.env = app::fixed_env({{"OVALD_FENU_API_BASE", service.base_url()}}),
                            .testnet = false}}};
};

TEST_F(RiskViewCommands, AnEmptyBookGivesAnEmptySnapshot) {
    auto s = call("riskview_get");
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ((*s)["exposures"], Json::array());
    EXPECT_EQ((*s)["unpriced"], 0);
    EXPECT_EQ((*s)["sample"], false);
    EXPECT_EQ((*s)["paper"]["checks"], Json::array());
    EXPECT_EQ((*s)["thresholds"]["stress20Pct"], 25.0);
    // refresh has to be a boolean, so a string fails the whole call.
    EXPECT_EQ(call("riskview_get", {{"refresh", "yes"}}).ok(), false);
}

TEST_F(RiskViewCommands, ReplayReadsTheWindowsFromTheService) {
    auto signed_out = call("riskview_replay");
    ASSERT_TRUE(signed_out.ok());
    // Being signed out does not fail the command; the reason is reported inside the window.
    EXPECT_EQ((*signed_out)["windows"][0]["error"], "historySignIn");
    sign_in();
    // Only BTC candles of the first window are loaded, so that window succeeds and the next one
    // lacks BTC bars.
    const auto& w = replay::WINDOWS[0];
    candles("BTCUSDT", *signal::time::parse_rfc3339_ms(w.start),
            *signal::time::parse_rfc3339_ms(w.end), 1);
    auto r = call("riskview_replay");
    ASSERT_TRUE(r.ok()) << r.error();
    const Json& windows = (*r)["windows"];
    ASSERT_EQ(windows.size(), 5u);
    EXPECT_EQ(windows[0]["id"], "oct2025");
    EXPECT_EQ(windows[0]["status"], "ok");
    EXPECT_EQ(windows[0]["paper"], nullptr);
    EXPECT_EQ(windows[1]["error"], "replayBtcShort");  // no candles for it
}

TEST_F(RiskViewCommands, WhatIfPricesATradeCandidateByItsBeta) {
    sign_in();
    // Rounded down to the hour, so the candles fall on hour boundaries and end before the running
    // hour. 2'592'000'000 ms is 720 hours, or 30 days.
    const int64_t hour = int64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count()) /
                         3'600'000 * 3'600'000;
    candles("BTCUSDT", hour - 2'592'000'000, hour, 1);
    candles("ETHUSDT", hour - 2'592'000'000, hour, 1.5);
    // The lower-case symbol must still find the ETHUSDT candles. A 20 % BTC fall at beta 1.5 takes
    // the price from 100 to about 70, which stays above the stop at 50.
    Json trade = {{"type", "trade"},     {"botKind", "tradingview"},
                  {"symbol", "ethusdt"}, {"direction", "long"},
                  {"entry", 100},        {"takeProfit", 150},
                  {"stopLoss", 50},      {"capital", 100},
                  {"notionalUsdt", 100}, {"effectiveLeverage", 1},
                  {"leverage", 1}};
    auto w = call("riskview_whatif", {{"candidate", trade}});
    ASSERT_TRUE(w.ok()) << w.error();
    ASSERT_EQ((*w)["error"], nullptr) << w->dump();
    EXPECT_NEAR((*w)["candidateBeta"]["beta"].get<double>(), 1.5, 1e-6);
    EXPECT_EQ((*w)["before"]["capital"], 0.0);
    EXPECT_EQ((*w)["after"]["included"], 1);
    EXPECT_LT((*w)["candidatePnl"].get<double>(), -25.0);  // −30 % less fees
    // An unknown candidate type fails the call itself, while a candidate that is read but refused
    // comes back in the error field.
    auto bad = call("riskview_whatif", {{"candidate", {{"type", "swap"}}}});
    EXPECT_FALSE(bad.ok());
}

}  // namespace
}  // namespace vorlo::riskview::testing
