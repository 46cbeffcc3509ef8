// A live entry on each unified-client venue, from its start to its market
// order reaching the venue, against the venue's local fake answering every
// request 50 ms after it arrives (one round trip): the checks' reads, the
// margin and leverage set-up, the order. Primed: the markets are loaded and
// an entry was made before, so the symbol is set as the entry needs it.
// Reported: alert-free entry to order as p50_ms and in round trips, and the
// requests the venue saw before the order. Arg venue: 0 Bybit, 1 OKX,
// 2 Bitget, 3 Gate, 4 BingX, 5 WOO X.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "bot/engine/desk_fixture.h"
#include "bot/engine/engine_test_util.h"
#include "bot/engine/live.h"
#include "bot/engine/live_close.h"
#include "exchange/manager.h"
#include "exchange/venue/unified.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_venue_api.h"
#include "load_average.h"
#include "platform/http.h"
#include "platform/runtime.h"

namespace {

using namespace vorlo;
using namespace vorlo::bot::engine;
namespace model = vorlo::bot::model;
using namespace std::chrono_literals;

struct Venue {
    const char* id;
    const char* order_path;  // where its market order is placed
};
constexpr Venue kVenues[] = {
    {"bybit", "/v5/order/create"},
    {"okx", "/api/v5/trade/batch-orders"},
    {"bitget", "/api/v2/mix/order/place-order"},
    {"gate", "/api/v4/futures/usdt/orders"},
    {"bingx", "/openApi/swap/v2/trade/order"},
    {"woo", "/v3/trade/order"},
};

double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(q * double(v.size() - 1) + 0.5));
    return v[i];
}

void BM_VenueEntryToOrderFarVenue(benchmark::State& state) {
    constexpr auto kTrip = 50ms;
    const Venue& venue = kVenues[state.range(0)];
    setenv("OVALD_FENU_VENUE_SANDBOX", "1", 1);
    fakes::FakeVenueApi fake(venue.id, testing::kKey, testing::kSecret, "pass-1");
    fake.btc_contract();
    fakes::FakeClock clock;
    http::Client http;
    Runtime runtime;
    exchange::UnifiedOptions uo;
    uo.transport = &http;
    uo.host_bases = fake.hosts();
    uo.sleeper = &clock;
    exchange::Unified unified(std::move(uo));
    exchange::ExchangeOptions eo;
    eo.venues = &unified;
    eo.transport = &http;
    eo.sleeper = &clock;
    eo.runtime = &runtime;
    exchange::ExchangeManager exchange(std::move(eo));
    testing::Desk desk;
    desk.venues = {venue.id};
    desk.passphrase = "pass-1";
    Leftovers leftovers;
    LiveEnv env{exchange, desk, clock, system_clock(), leftovers};
    BotConfig config = BotConfig::new_default(model::BotKind::TradingView, venue.id);
    config.capital = 100;
    config.leverage = 5;
    config.live = true;
    config.mode = model::TradeMode::Live;

    uint64_t n = 0;
    // One entry and its close; the entry's result.
    auto enter = [&]() -> std::optional<std::string> {
        auto sig = testing::long_signal(65'000, 64'000, 67'000);
        sig.id = "bench" + std::to_string(++n);
        auto r = open_live_with(env, LiveEntry{config, sig, 65'000, 700, 5, std::nullopt, {}});
        if (!r.ok()) return "the entry was refused: " + r.error().code;
        model::OpenPosition p = testing::paper_long(65'000, 64'000, 67'000);
        p.signal_id = sig.id;
        p.bot_kind = config.kind;
        p.exchange_id = venue.id;
        p.live = true;
        p.qty = r->fill.executedQty;
        p.entry_order_id = r->fill.orderId;
        p.opened_at = static_cast<uint64_t>(system_clock().now_ms());
        if (auto closed = close_live(env, p, "manual", 65'000); !closed.ok())
            return "the close failed: " + closed.error();
        return std::nullopt;
    };
    // Primed: markets loaded, the symbol set by an entry before.
    if (auto failed = enter()) {
        state.SkipWithError(failed->c_str());
        return;
    }
    auto& server = fake.http();
    server.set_answer_delay(kTrip);
    std::vector<double> to_order, before_order;
    for (auto _ : state) {
        state.PauseTiming();
        server.clear_requests();
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        const auto failed = enter();
        state.PauseTiming();
        if (failed) {
            state.SkipWithError(failed->c_str());
            return;
        }
        std::optional<fakes::RecordedRequest> order;
        for (auto& r : server.requests("POST", venue.order_path))
            if (r.at >= t0 && (!order || r.at < order->at)) order = r;
        if (!order) {
            state.SkipWithError("no order reached the venue");
            return;
        }
        to_order.push_back(std::chrono::duration<double, std::milli>(order->at - t0).count());
        double earlier = 0;
        for (const auto& r : server.requests()) earlier += r.at >= t0 && r.at < order->at;
        before_order.push_back(earlier);
        state.SetIterationTime(to_order.back() / 1000);
        state.ResumeTiming();
    }
    server.set_answer_delay(0ms);
    const double trip_ms = static_cast<double>(kTrip.count());
    state.SetLabel(venue.id);
    state.counters["p50_ms"] = percentile(to_order, 0.50);
    state.counters["p50_round_trips"] = percentile(to_order, 0.50) / trip_ms;
    state.counters["requests_before_order"] = percentile(before_order, 0.50);
    state.counters["load1"] = bench::load_average_1m();
    unsetenv("OVALD_FENU_VENUE_SANDBOX");
}
BENCHMARK(BM_VenueEntryToOrderFarVenue)
    ->ArgName("venue")
    ->DenseRange(0, 5)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

}  // namespace
