/*
 * Builds on LiveTest, whose desk, clock, fake exchange and exchange manager are wired here into
 * one Engine together with a store, a membership session and scripted market readings. A test
 * opens a position, moves the mark and the clock, calls engine.tick() and then reads the desk and
 * the stored trades. Time is taken from the fake clock, so nothing becomes due until a test
 * advances it. The engine holds on to the other members, which is why it is declared last: it is
 * built after them and destroyed before them.
 */
#pragma once
// A whole engine against the fake Binance, a fake product web service with a
// signed-in user, a store in a fresh directory and fixed risk settings.
#include <map>

#include "bot/engine/engine.h"
#include "fakes/fake_service.h"
#include "fakes/temp_dir.h"
#include "live_fixture.h"
#include "membership/manager.h"
#include "platform/keychain.h"
#include "store/store.h"

namespace vorlo::bot::engine::testing {

// The values are read anew on each call, so a test can change a member between two ticks and the
// next check sees it.
struct FixedRisk final : RiskLimitsSource {
    EntryLimits lim{.max_leverage = 5,
                    .max_concurrent_positions = 5,
                    .max_capital_pct = 100,
                    .fr_threshold_pct = 0.1,
                    .max_depth_share_pct = 5};
    double bal = 1000;
    double daily = 3;
    bool close = true;
    EntryLimits limits() const override { return lim; }
    double balance() const override { return bal; }
    double effective_daily_loss_pct() const override { return daily; }
    bool close_on_stop() const override { return close; }
};

class EngineTest : public LiveTest {
  public:
    EngineTest() {
        service.add_account({.email = "u@example.com", .password = "pw"});
        // Integer division rounds down to midnight UTC: 1'700'000'000'000 becomes
        // 1'699'920'000'000. Since desk.reset() clears this and the regime below, a test that
        // resets must restore what it relies on.
        desk.trip_day = static_cast<uint64_t>(clock.now_ms()) / 86'400'000 * 86'400'000;
        desk.regime = 0;
    }
    // A failed login marks the test as failed but returns only from this helper; the test body
    // goes on.
    void sign_in() { ASSERT_TRUE(membership.login("u@example.com", SecretString("pw")).ok()); }
    uint64_t now() const { return static_cast<uint64_t>(clock.now_ms()); }
    std::vector<store::TradeRecord> trades() {
        // Reads at most 100 trades, and a store error also comes back as an empty list.
        auto t = store.list_trades(tmp.path(), 100);
        return t.ok() ? *t : std::vector<store::TradeRecord>{};
    }
    // A paper position of the futures bot, opened now and looked at now.
    model::OpenPosition open_paper(double entry, double sl, double tp, std::string id = "sig-1") {
        auto p = paper_long(entry, sl, tp);
        p.signal_id = std::move(id);
        p.opened_at = now();
        // Goes through the engine's own book rather than pushing into desk.book. EXPECT is used
        // because ASSERT cannot return from a function that yields a value.
        EXPECT_TRUE(engine.book().open_position(p));
        return p;
    }
    // The next price read misses the exchange manager's 5 s cache.
    void next_tick_at(double mark, int64_t later_ms = 6'000) {
        // Only prepares the price and the time; the test still has to call engine.tick().
        fake.set_mark("BTCUSDT", mark);
        clock.advance(later_ms);
    }

    fakes::TempDir tmp;
    DataDir data_dir{Result<std::filesystem::path>(tmp.path())};
    store::StoreManager store{clock};
    fakes::FakeService service;
    MemorySecretStore secrets;
    membership::MembershipManager membership{
        {.secrets = secrets, .base = service.base_url(), .clock = clock, .service = "vorlo-test"}};
    MembershipSession session{membership};
    FixedRisk risk;
    // Starts as a refusal. The engine reaches it through a lambda that reads the member on each
    // call, so assigning a reading takes effect at the next one.
    Result<market::model::BtcMacro> btc_reading =
        Result<market::model::BtcMacro>::err("btcMacroRefused|down");
    std::vector<binance::FundingRow> funding_rows;
    int funding_calls = 0;
    Engine engine{
        EngineDeps{.desk = desk,
                   .store = store,
                   .data_dir = data_dir,
                   .exchange = exchange,
                   .sleeper = clock,
                   .clock = clock,
                   .session = session,
                   .btc = [this](std::string_view) { return btc_reading; },
                   .risk = risk,
                   .funding = [this](std::string_view, uint64_t start, uint64_t end,
                                     uint32_t limit) -> Result<std::vector<binance::FundingRow>> {
                       // Counts the call even when no row matches. Rows are kept in the order
                       // given, with start and end both inclusive, until limit is reached.
                       ++funding_calls;
                       std::vector<binance::FundingRow> out;
                       for (const auto& r : funding_rows)
                           if (r.time_ms >= start && r.time_ms <= end && out.size() < limit)
                               out.push_back(r);
                       return out;
                   },
                   .service_http = nullptr}};
};

}  // namespace vorlo::bot::engine::testing
