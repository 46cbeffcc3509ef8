// Live entries on every venue while every core is kept busy at the entries'
// own priority: the entry's reads go side by side on the shared worker pool
// and meet at each venue's connection, and a check fails only on an answer
// or a real time-out of its own request, never on time it spent waiting for
// a processor. Every venue starts from one markets (trading rules) read
// that its venue answered 503: the failed answer must not stay with the
// connection and refuse the entries after it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bot/engine/live.h"
#include "bot/engine/live_close.h"
#include "desk_fixture.h"
#include "engine_test_util.h"
#include "exchange/manager.h"
#include "exchange/providers/binance_http.h"
#include "exchange/venue/unified.h"
#include "fakes/fake_binance.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_venue_api.h"
#include "platform/http.h"
#include "platform/runtime.h"

namespace vorlo::bot::engine {
namespace {

// Few, so the spinners below take the machine from a suite run beside for
// a short while only.
constexpr int kEntries = 10;

// Threads that spin for the object's lifetime, one for each core, at the
// priority of the process: the entries' threads share every core with them.
// They stop as soon as the object goes.
class BusyMachine {
  public:
    BusyMachine() {
        const unsigned n = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < n; ++i)
            threads_.emplace_back([this] {
                uint64_t x = 0;
                while (!stop_.load(std::memory_order_relaxed)) x = x * 31 + 7;
                sink_.fetch_add(x, std::memory_order_relaxed);
            });
    }
    ~BusyMachine() {
        stop_ = true;
        for (auto& t : threads_) t.join();
    }
    BusyMachine(const BusyMachine&) = delete;
    BusyMachine& operator=(const BusyMachine&) = delete;

  private:
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> sink_{0};
    std::vector<std::thread> threads_;
};

// One venue's account, its fake, and a manager on the shared pool.
struct Rig {
    virtual ~Rig() = default;
    virtual void fresh_account() = 0;
    // The position just opened leaves, as when its take-profit fires.
    virtual void take_profit(const LiveOpen&) {}
    virtual LiveEnv& env() = 0;

    std::string venue;
    testing::Desk desk;
    Leftovers leftovers;
    BotConfig config = BotConfig::new_default(model::BotKind::TradingView, "binance");
    std::vector<std::string> refusals;
    int opened = 0;
    bool markets_refused = false;
    // Deribit offers no isolated margin, so its live entries stop after
    // the reads: there the reads themselves must all answer.
    bool reads_only = false;

    void setup(const std::string& id) {
        venue = id;
        config.exchange_id = id;
        config.capital = 100;
        config.leverage = 5;
        config.live = true;
        config.mode = model::TradeMode::Live;
        desk.venues = {id};
        desk.passphrase = "pass-1";
    }
    // The markets read refused once, then the clean entries in a row.
    void run() {
        markets_refused = !env().exchange.symbol_rules(*desk.credential(venue), "BTCUSDT").ok();
        for (int i = 0; i < kEntries; ++i) {
            fresh_account();
            desk.reset();
            desk.venues = {venue};
            desk.passphrase = "pass-1";
            if (reads_only) {
                auto r = env().exchange.entry_reads(*desk.credential(venue), "BTCUSDT");
                if (r.hedge.ok() && r.account.ok() && r.open_orders.ok() && r.rules.ok())
                    ++opened;
                else
                    refusals.push_back(std::to_string(i) + ": a read failed");
                continue;
            }
            auto s = testing::long_signal(65'000, 64'000, 67'000);
            s.id = venue + "-busy-" + std::to_string(i);
            auto r = open_live_with(env(), LiveEntry{config, s, 65'000, 700, 5, std::nullopt, {}});
            if (r.ok()) {
                ++opened;
                take_profit(*r);
            } else
                refusals.push_back(std::to_string(i) + ": " + r.error().code);
        }
    }
};

struct UnifiedRig final : Rig {
    UnifiedRig(const std::string& id, Runtime& runtime)
        : fake(id, testing::kKey, testing::kSecret, "pass-1") {
        setup(id);
        fake.btc_contract();
        fakes::ScriptedResponse down;
        down.status = 503;
        down.body = "{}";
        fake.http().enqueue("GET", fake.markets_path(), down);
        exchange::UnifiedOptions uo;
        uo.transport = &http;
        uo.host_bases = fake.hosts();
        uo.sleeper = &clock;
        unified = std::make_unique<exchange::Unified>(uo);
        exchange::ExchangeOptions o;
        o.venues = unified.get();
        o.transport = &http;
        o.sleeper = &clock;
        o.runtime = &runtime;
        manager = std::make_unique<exchange::ExchangeManager>(o);
        live = std::make_unique<LiveEnv>(*manager, desk, clock, system_clock(), leftovers);
    }
    void fresh_account() override {
        fake.with([](fakes::VenueState& st) {
            fakes::VenueState fresh;
            fresh.next_id = st.next_id;
            fresh.contract_size = st.contract_size;
            fresh.amount_step = st.amount_step;
            fresh.min_amount = st.min_amount;
            fresh.max_amount = st.max_amount;
            st = fresh;
        });
    }
    LiveEnv& env() override { return *live; }

    fakes::FakeClock clock;
    fakes::FakeVenueApi fake;
    http::Client http;
    std::unique_ptr<exchange::Unified> unified;
    std::unique_ptr<exchange::ExchangeManager> manager;
    std::unique_ptr<LiveEnv> live;
};

struct BinanceRig final : Rig {
    explicit BinanceRig(Runtime& runtime) {
        setup("binance");
        desk.passphrase.reset();
        fake.add_hmac_key(testing::kKey, testing::kSecret);
        fake.add_symbol({.symbol = "BTCUSDT"});
        fake.set_mark("BTCUSDT", 65'000);
        fake.refuse_next("GET", "/fapi/v1/exchangeInfo", 503, "{}");
        exchange::ExchangeOptions o;
        o.futures_base = fake.base_url();
        o.spot_base = fake.base_url();
        o.clock = &clock;
        o.sleeper = &clock;
        o.binance_state = &state;
        o.rules = &rules;
        o.runtime = &runtime;
        manager = std::make_unique<exchange::ExchangeManager>(o);
        live = std::make_unique<LiveEnv>(*manager, desk, clock, clock, leftovers);
    }
    void fresh_account() override {}
    void take_profit(const LiveOpen& open) override {
        if (open.protection.target_id) (void)fake.trigger_algo(*open.protection.target_id);
        (void)fake.cancel_resting_stops("BTCUSDT");
        fake.set_position("BTCUSDT", 0, 0);
    }
    LiveEnv& env() override { return *live; }

    fakes::FakeClock clock;
    fakes::FakeBinance fake{clock};
    binance::BinanceState state;
    binance::RulesCache rules{clock};
    std::unique_ptr<exchange::ExchangeManager> manager;
    std::unique_ptr<LiveEnv> live;
};

TEST(BusyEntryTest, CleanEntriesOnEveryVenueAllOpenWhileTheMachineIsBusy) {
    setenv("OVALD_FENU_VENUE_SANDBOX", "1", 1);
    Runtime runtime;
    std::vector<std::unique_ptr<Rig>> rigs;
    rigs.push_back(std::make_unique<BinanceRig>(runtime));
    for (const char* id : {"bybit", "okx", "bitget", "gate", "bingx", "woo", "deribit"})
        rigs.push_back(std::make_unique<UnifiedRig>(id, runtime));
    rigs.back()->reads_only = true;
    {
        BusyMachine busy;
        std::vector<std::thread> loops;
        for (auto& rig : rigs) loops.emplace_back([&rig] { rig->run(); });
        for (auto& t : loops) t.join();
    }
    unsetenv("OVALD_FENU_VENUE_SANDBOX");
    for (const auto& rig : rigs) {
        SCOPED_TRACE(rig->venue);
        EXPECT_TRUE(rig->markets_refused);
        EXPECT_EQ(rig->opened, kEntries);
        if (!rig->refusals.empty())
            ADD_FAILURE() << rig->refusals.size() << " refused, the first " << rig->refusals[0];
    }
}

}  // namespace
}  // namespace vorlo::bot::engine
