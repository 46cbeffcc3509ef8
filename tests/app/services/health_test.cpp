// The health snapshot: the service probe and its 15 s cache on the
// monotonic clock, the exchanges as reported, the BTC reading with its
// fixed fallback, and the vault state.
#include "app/services/health.h"
#include "fixture.h"
#include "platform/files.h"

namespace vorlo::app::services::testing {
namespace {

// Drives the snapshot through the command by name, so a test covers the path from the call to the
// JSON. The clock, service, sources and vault come from the base fixture; tests script those and
// count the service's recorded health requests to tell a cached answer from a new probe.
class Health : public ServicesFixture {
  protected:
    Json snapshot() { return call_ok("get_health_snapshot"); }
    size_t probes() const { return service.count("GET", fakes::FakeService::kHealth); }
    // The service answers `status` after `ms` of fake time.
    void serve_health(int status, int64_t ms = 0) {
        // The handler moves the shared fake clock while it answers, which is what gives the probe
        // a latency to measure: with ms = 37 the snapshot reports latencyMs 37, without any real
        // waiting.
        service.http().on("GET", fakes::FakeService::kHealth,
                          [this, status, ms](const fakes::RecordedRequest&) {
                              clock.advance(ms);
                              return fakes::ScriptedResponse{.status = status, .body = ""};
                          });
    }
};

// The comparison counts key order too, so these keys have to stay in the order in which the
// snapshot writes them.
const Json kUnknownBtc = Json::parse(
    R"({"trend":"unknown","strength":0,"phase":"","price":0,"changePct":0,"sparkline":[]})");

TEST_F(Health, TheServiceIsProbedOncePer15Seconds) {
    snapshot();
    clock.advance(10'000);
    snapshot();
    EXPECT_EQ(probes(), 1u);
    clock.advance(6'000);  // 16 s after the probe
    snapshot();
    EXPECT_EQ(probes(), 2u);
    // The second probe ran at 16 s. 14,999 ms later its answer is still used; one more millisecond
    // makes the age exactly 15,000 ms, and that already counts as expired.
    clock.advance(14'999);
    snapshot();
    EXPECT_EQ(probes(), 2u);
    clock.advance(1);
    snapshot();
    EXPECT_EQ(probes(), 3u);
}

TEST_F(Health, AnyTwoHundredAnswerIsOkWithItsLatency) {
    serve_health(204, 37);
    EXPECT_EQ(snapshot()["server"].dump(), R"({"level":"ok","latencyMs":37})");
    // Served from the cache with the same figure.
    EXPECT_EQ(snapshot()["server"].dump(), R"({"level":"ok","latencyMs":37})");
}

TEST_F(Health, RefusalsAndTimeOutsAreDownWithoutALatency) {
    for (int status : {404, 503, 301}) {
        // Each status needs its own probe object, because a down result is cached as well and
        // would hide the statuses after it. A 301 counts as down like the errors.
        health::ServerProbe fresh(clock, std::chrono::milliseconds(300));
        service.fail_next("GET", fakes::FakeService::kHealth, status);
        const auto s = fresh.check(service.base_url());
        EXPECT_EQ(s, (health::ServerHealth{.level = health::HealthLevel::Down})) << status;
    }
    // The answer is held back for 600 ms against a limit of 200 ms, so the probe has to give up
    // first.
    service.slow_next(fakes::FakeService::kHealth, std::chrono::milliseconds(600));
    health::ServerProbe slow(clock, std::chrono::milliseconds(200));
    EXPECT_EQ(slow.check(service.base_url()),
              (health::ServerHealth{.level = health::HealthLevel::Down}));
}

TEST_F(Health, AFailedProbeIsCachedToo) {
    service.fail_next("GET", fakes::FakeService::kHealth, 503);
    EXPECT_EQ(snapshot()["server"].dump(), R"({"level":"down","latencyMs":null})");
    // A service that recovers within the 15 s therefore still reads as down until the cached
    // answer expires.
    clock.advance(5'000);
    EXPECT_EQ(snapshot()["server"]["level"], "down");
    EXPECT_EQ(probes(), 1u);
}

TEST_F(Health, AnUnreachableServiceIsDown) {
    const std::string base = service.base_url();
    service.http().stop();
    health::ServerProbe p(clock, std::chrono::milliseconds(300));
    EXPECT_EQ(p.check(base), (health::ServerHealth{.level = health::HealthLevel::Down}));
}

TEST_F(Health, ServerIsUnknownUntilChecked) {
    EXPECT_EQ(Json(health::HealthSnapshot::unknown(clock).server).dump(),
              R"({"level":"unknown","latencyMs":null})");
}

TEST_F(Health, AFailingBtcFeedLeavesTheFixedUnknownReading) {
    sources.btc = [](const std::string&) -> Result<BtcReading> { return Err{"bytUnavailable"}; };
    EXPECT_EQ(snapshot()["btc"], kUnknownBtc);
    // No feed at all gives the same reading as a failing one, so the snapshot must not call an
    // empty function.
    sources.btc = nullptr;
    EXPECT_EQ(snapshot()["btc"], kUnknownBtc);
}

TEST_F(Health, TheBtcReadingIsCopiedAndItsSparklineStaysEmpty) {
    std::string asked;
    sources.btc = [&asked](const std::string& base) -> Result<BtcReading> {
        asked = base;
        return BtcReading{.price = 64'250.5,
                          .change_pct = -1.25,
                          .trend = "bull",
                          .trend_strength = 0.75,
                          .market_phase = "markup"};
    };
    EXPECT_EQ(snapshot()["btc"].dump(),
              R"({"trend":"bull","strength":0.75,"phase":"markup","price":64250.5,)"
              R"("changePct":-1.25,"sparkline":[]})");
    EXPECT_EQ(asked, service.base_url());
}

TEST_F(Health, ExchangesAreListedAsReportedInCatalogueOrder) {
    std::string symbol;
    sources.all_exchanges = [&symbol](std::string_view sym) {
        // Copied into a string, since the view need not outlive the call.
        symbol = std::string(sym);
        return std::vector<ExchangeCheck>{
            {.id = "binance", .name = "Binance", .healthy = true, .latency_ms = 41},
            {.id = "bybit", .name = "Bybit", .healthy = false, .latency_ms = 5000},
            {.id = "okx", .name = "OKX", .healthy = false, .latency_ms = std::nullopt}};
    };
    // The level follows the healthy flag alone: bybit keeps its 5000 ms beside "down", and a
    // missing latency becomes null.
    EXPECT_EQ(snapshot()["exchanges"].dump(),
              R"([{"id":"binance","name":"Binance","level":"ok","latencyMs":41},)"
              R"({"id":"bybit","name":"Bybit","level":"down","latencyMs":5000},)"
              R"({"id":"okx","name":"OKX","level":"down","latencyMs":null}])");
    EXPECT_EQ(symbol, "BTCUSDT");
}

TEST_F(Health, TheWholeRecordInItsKeyOrderStampedBeforeAnyCheck) {
    serve_health(200, 250);  // the probe takes 250 ms of fake time
    // Read before the call because the probe moves the clock by 250 ms; a stamp taken after the
    // checks would be begun + 250 and fail the comparison.
    const int64_t begun = clock.now_ms();
    const Json s = snapshot();
    Json want = Json::parse(R"({"exchanges":[],"server":{"level":"ok","latencyMs":250},"btc":{},)"
                            R"("vault":"absent","generatedAt":0})");
    // The placeholders in the text above hold the position of btc and generatedAt; assigning to an
    // existing key keeps its place.
    want["btc"] = kUnknownBtc;
    want["generatedAt"] = begun;
    EXPECT_EQ(s, want);  // ordered: the key order counts
    EXPECT_EQ(s.dump().find("\"warn\""), std::string::npos);
}

TEST_F(Health, VaultStateFollowsTheVault) {
    // The clock stands still through all three snapshots, so the vault state is read anew each
    // time and is not part of the 15 s cache.
    EXPECT_EQ(snapshot()["vault"], "absent");
    ASSERT_TRUE(vault.create(tmp / "vault.fenu", "correct horse battery").ok());
    EXPECT_EQ(snapshot()["vault"], "unlocked");
    vault.lock();
    EXPECT_EQ(snapshot()["vault"], "locked");
}

TEST_F(Health, WithoutADataDirectoryTheVaultReadsLockedAndTheRestIsBuilt) {
    // With no directory there is no vault path to look at. The state then reads locked rather than
    // absent, and the service is still probed.
    DataDir none(Err{"appDataDirUnavailable"});
    const auto s = health::snapshot(health::SnapshotEnv{
        .clock = clock, .data_dir = none, .vault = vault, .server = probe, .sources = sources});
    EXPECT_EQ(s.vault, health::VaultState::Locked);
    EXPECT_EQ(s.server.level, health::HealthLevel::Ok);
}

TEST(HealthWall, AClockBefore1970StampsZero) {
    // The stamp is unsigned, so -1000 converted directly would wrap to a huge number; it is held
    // at 0 instead.
    fakes::FakeClock clock(-1000);
    EXPECT_EQ(health::HealthSnapshot::unknown(clock).generated_at, 0u);
}

}  // namespace
}  // namespace vorlo::app::services::testing
