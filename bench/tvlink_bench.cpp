// From an alert arriving on the service's event stream to its entry order
// reaching the exchange: the stream decoder, the alert loop, the decision,
// the guard, the entry checks (the live price is read from the exchange)
// and one market order, all against local fakes. The latencies of each run
// are reported as p50_ms and p99_ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "bot/engine/live.h"
#include "exchange/manager.h"
#include "fakes/fake_binance.h"
#include "fakes/fake_service.h"
#include "fakes/temp_dir.h"
#include "membership/manager.h"
#include "platform/keychain.h"
#include "platform/runtime.h"
#include "tvlink/loop.h"
#include "tvlink/membership_session.h"
#include "tvlink/tasks.h"

using namespace vorlo;
using namespace vorlo::tvlink;

namespace {

constexpr const char* kKey = "vmPUZE6mv9SD5VNHk4HlWFsOr6aKE2zvsw0MuIgwCIPy6utIco14y7Ju91duEh8A";
constexpr const char* kSecret = "NhqPtmdSJYdKjVHjA7PZj4Mge3R5YNiP1e3UZjInClVN65XAbvqqM6A7H5fATj0j";

// A running paper TradingView bot whose entry sends its market order to the
// exchange.
class OrderingBots final : public BotSide {
  public:
    explicit OrderingBots(exchange::ExchangeManager& ex) : ex_(ex) {
        config_ = BotConfig::new_default(BotKind::TradingView, "binance");
        config_.max_positions = 3;
        config_.leverage = 5;
        config_.tv = bot::model::TvSettings{};
        config_.tv->max_size_usdt = 1'000;
        config_.tv->budget_usdt = 1'000'000;
    }
    std::optional<BotConfig> config_for(BotKind kind) override {
        if (kind != BotKind::TradingView) return std::nullopt;
        return config_;
    }
    std::optional<BotConfig> running_config(BotKind kind) override { return config_for(kind); }
    std::vector<OpenPosition> positions_snapshot() override { return {}; }
    Status close_position_as(std::string_view, std::string_view, BotKind) override {
        return Err{"positionNotFound"};
    }
    uint8_t max_leverage() override { return 20; }
    Result<std::vector<std::string>> symbols(std::string_view id) override {
        return ex_.symbols(id, true);
    }
    std::optional<double> live_price(std::string_view id, std::string_view symbol) override {
        return bot::engine::live_price(ex_, id, symbol, BotKind::TradingView);
    }
    std::optional<QtyRules> binance_rules(std::string_view symbol) override {
        auto r = ex_.bn_symbol_rules(symbol);
        if (!r) return std::nullopt;
        return QtyRules{r->step_size, r->min_qty, r->min_notional};
    }
    bool strategy_owns_symbol(std::string_view) override { return false; }
    EntryOutcome open_entry(BotKind, const EntryRequest& r, const EntryLevels&,
                            std::string_view event_id) override {
        vault::ExchangeCredential c;
        c.exchange_id = "binance";
        c.label = "main";
        c.api_key = SecretString(kKey);
        c.api_secret = SecretString(kSecret);
        const double qty = std::floor(r.notional_usdt.value_or(0) / 65'000 * 1000) / 1000;
        auto fill = ex_.open_market(c, r.symbol, r.direction == Direction::Long, qty,
                                    "oe" + std::string(event_id));
        if (!fill) return EntryOutcome{.code = "liveOrderFailed"};
        OpenPosition p;
        p.signal_id = "manual-tv-" + std::string(event_id);
        p.symbol = r.symbol;
        p.entry = fill->avgPrice;
        p.qty = fill->executedQty;
        return EntryOutcome{.opened = true, .position = p, .planned_qty = qty};
    }
    Status open_spot_paper(const EntryRequest&) override { return Err{"botNotConfigured"}; }
    LateFill resolve_pending(BotKind, const OpenPosition&, const EntryLevels&, uint64_t) override {
        return {};
    }
    void send_line(std::string_view, bool) override {}

  private:
    exchange::ExchangeManager& ex_;
    BotConfig config_;
};

exchange::ExchangeOptions exchange_options(const fakes::FakeBinance& fake) {
    exchange::ExchangeOptions o;
    o.futures_base = fake.base_url();
    o.spot_base = fake.base_url();
    return o;
}

double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(q * double(v.size() - 1) + 0.5));
    return v[i];
}

void BM_AlertOnStreamToEntryOrder(benchmark::State& state) {
    fakes::FakeBinance binance;
    binance.add_hmac_key(kKey, kSecret);
    binance.add_symbol({.symbol = "BTCUSDT"});
    binance.set_mark("BTCUSDT", 65'000);
    binance.set_wallet(1'000'000);
    exchange::ExchangeManager exchange{exchange_options(binance)};

    fakes::FakeService service;
    service.add_account({.email = "u@example.com", .password = "pw"});
    service.set_webhook_url("https://hooks.fake.test/tv/0");
    MemorySecretStore secrets;
    membership::MembershipManager membership{
        {.secrets = secrets, .base = service.base_url(), .service = "vorlo-bench"}};
    if (!membership.login("u@example.com", SecretString("pw")).ok()) {
        state.SkipWithError("sign-in failed");
        return;
    }
    MembershipSession session{membership};
    fakes::TempDir dir;
    DataDir data{dir.path()};
    store::StoreManager store{system_clock()};
    TvManager tv;
    tv.with([](Inner& in) {
        in.stored.receive = true;
        in.stored.execute = true;
    });
    OrderingBots bots{exchange};
    RecordingEvents events;
    LinkEnv link{tv, session, store, data, system_clock(), bots, events};
    LoopEnv loop{.tv = tv,
                 .session = session,
                 .store = store,
                 .data_dir = data,
                 .clock = system_clock(),
                 .handle = [&link](const api::Event& e) { tasks::handle(link, e); },
                 .live_bot_running = [] { return false; }};
    Runtime runtime;
    Runtime::Thread alerts = tasks::spawn_alert_loop(runtime, loop);

    // The stream is open before the clock starts.
    for (int i = 0; i < 500 && service.open_streams() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (service.open_streams() == 0) {
        state.SkipWithError("the alert loop opened no stream");
        return;
    }

    std::vector<double> ms;
    uint64_t n = 0;
    for (auto _ : state) {
        // A new alert each time, so none is a duplicate, and a fresh day
        // count, so the daily limit never refuses.
        tv.with([](Inner& in) { in.stored.opens.reset(); });
        const size_t before = binance.order_ids().size();
        const std::string body = R"({"action":"buy","symbol":"BINANCE:BTCUSDT.P","price":65000,)"
                                 R"("size_usdt":700,)"
                                 R"("tp_pct":2,"sl_pct":1,"id":")" +
                                 std::to_string(++n) + R"("})";
        const auto t0 = std::chrono::steady_clock::now();
        service.post_alert(body);
        while (binance.order_ids().size() == before) {
            if (std::chrono::steady_clock::now() - t0 > std::chrono::seconds(10)) {
                const auto results = tv.with([](Inner& in) { return in.stored.results; });
                const std::string why =
                    results.empty() ? std::string("no alert handled") : results.front().outcome;
                state.SkipWithError(("no order reached the exchange: " + why).c_str());
                return;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        const auto t1 = std::chrono::steady_clock::now();
        const double d = std::chrono::duration<double, std::milli>(t1 - t0).count();
        ms.push_back(d);
        state.SetIterationTime(d / 1000);
        // Each alert on its own: the next is posted once this one's result
        // is recorded, saved and announced.
        while (events.events().size() < n)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    state.counters["p50_ms"] = percentile(ms, 0.50);
    state.counters["p99_ms"] = percentile(ms, 0.99);
    alerts.stop();
    runtime.stop();
}
BENCHMARK(BM_AlertOnStreamToEntryOrder)
    ->UseManualTime()
    ->Iterations(300)
    ->Unit(benchmark::kMillisecond);

}  // namespace
