// From an alert arriving on the service's event stream to its entry order
// reaching the exchange, on the app's own wiring: the link's loops as
// start-up runs them, the stream decoder, the decision with the passphrase
// check, the guard, and the engine's live entry of an armed TradingView bot
// (in-flight journal, leverage and margin set-up, the market order), against
// local fakes. Between alerts the position is closed and the pilot and day
// counts are put back, so every alert is the same fresh entry. The
// latencies of each run are reported as p50_ms and p99_ms.
//
// BM_AlertToEntryOrderFarExchange: the same against an exchange 50 ms away;
// BM_FirstAlertAfterStartFarExchange: the first alert of a fresh app there.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "bot/engine/tv_trade.h"
#include "bot/manager/live_terms.h"
#include "exchange/providers/binance_http.h"
#include "lib/setup.h"
#include "lib/tv_app.h"
#include "load_average.h"

using namespace vorlo;

namespace {

using bot::model::BotKind;

double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(q * double(v.size() - 1) + 0.5));
    return v[i];
}

// Waits up to 10 s; false when `done` never held.
template <class F>
bool wait_for(F done, std::chrono::microseconds step) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}

// The link's loops as start-up runs them, receiving and executing alerts;
// false when they opened no stream.
bool start_link(TvApp& app) {
    auto& s = app.state;
    app.service.set_webhook_url("https://hooks.fake.test/tv/0");
    s.tv_link.load();
    s.tv_link.tv.with([](tvlink::Inner& in) {
        in.stored.receive = true;
        in.stored.execute = true;
    });
    s.tv_link.start(s.runtime);
    return wait_for([&] { return app.service.open_streams() > 0; }, std::chrono::milliseconds(10));
}

// Why no order came: the newest alert's outcome.
std::string no_order_reason(TvApp& app) {
    const auto last =
        app.state.tv_link.tv.with([](tvlink::Inner& in) { return in.stored.results; });
    return "no order reached the exchange: " +
           (last.empty() ? std::string("no alert handled") : last.front().outcome);
}

void BM_AlertOnStreamToEntryOrder(benchmark::State& state) {
    TvApp app;
    auto& s = app.state;
    for (auto st : {app.sign_in(), app.go_live(), app.arm_tv()}) {
        if (!st) {
            state.SkipWithError(("set-up failed: " + st.error()).c_str());
            return;
        }
    }
    // The stream is open before the clock starts.
    if (!start_link(app)) {
        state.SkipWithError("the alert loop opened no stream");
        return;
    }
    const auto results = [&] {
        size_t n = 0;
        for (const auto& e : app.shell.events()) n += e.first == tvlink::tasks::kResultEvent;
        return n;
    };

    std::vector<double> ms;
    uint64_t n = 0;
    for (auto _ : state) {
        // A new alert id each time, so none is a duplicate; the day count
        // and the pilot entries as before the first alert.
        s.tv_link.tv.with([](tvlink::Inner& in) { in.stored.opens.reset(); });
        s.bots.set_pilot(BotKind::TradingView, bot::kPilotCount);
        const size_t before = app.binance.opening_client_ids().size();
        const std::string id = std::to_string(++n);
        const std::string body = R"({"action":"buy","symbol":"BINANCE:BTCUSDT.P","price":65000,)"
                                 R"("size_usdt":100,"tp_pct":2,"sl_pct":1,)"
                                 R"("passphrase":"open sesame","id":")" +
                                 id + R"("})";
        const auto t0 = std::chrono::steady_clock::now();
        app.service.post_alert(body);
        const bool sent = wait_for([&] { return app.binance.opening_client_ids().size() > before; },
                                   std::chrono::microseconds(100));
        const auto t1 = std::chrono::steady_clock::now();
        if (!sent) {
            state.SkipWithError(no_order_reason(app).c_str());
            return;
        }
        const double d = std::chrono::duration<double, std::milli>(t1 - t0).count();
        ms.push_back(d);
        state.SetIterationTime(d / 1000);

        // Each alert on its own: the next is posted once this one's result
        // is recorded, saved and announced, and its position closed.
        if (!wait_for([&] { return results() >= n; }, std::chrono::milliseconds(1))) {
            state.SkipWithError("the alert's result was never announced");
            return;
        }
        const auto outcome = s.tv_link.tv.with([&](tvlink::Inner& in) {
            const tvlink::AlertResult* r = in.stored.result_for(id);
            return r ? r->outcome : std::string("no result");
        });
        if (outcome != "opened") {
            state.SkipWithError(("the alert did not open: " + outcome).c_str());
            return;
        }
        for (const auto& p : s.bots.positions_snapshot()) {
            if (p.bot_kind != BotKind::TradingView) continue;
            auto closed = s.tv_link.bots().close_position_as(p.signal_id, "manual", p.bot_kind);
            if (!closed) {
                state.SkipWithError(("close failed: " + closed.error()).c_str());
                return;
            }
        }
    }
    state.counters["p50_ms"] = percentile(ms, 0.50);
    state.counters["p99_ms"] = percentile(ms, 0.99);
}
BENCHMARK(BM_AlertOnStreamToEntryOrder)
    ->UseManualTime()
    ->Iterations(300)
    ->Unit(benchmark::kMillisecond);

// The same road to an exchange far away: the fake Binance answers every
// request 50 ms after it arrives, one round trip. Reported: alert to entry
// order (the order's arrival at the exchange) as p50_ms and in round trips,
// the requests the exchange saw before the order, and the stop's arrival
// after the fill's answer left the exchange (stop_p50_ms). Goals: alert to
// order p50 at most 4 round trips + 20 ms, the stop within 1 round trip +
// 20 ms of the fill's answer. Arg cold 0: every alert on BTCUSDT, whose
// price the close before was read; 1: each alert on a symbol of its own,
// priced for the first time.
void BM_AlertToEntryOrderFarExchange(benchmark::State& state) {
    constexpr auto kTrip = std::chrono::milliseconds(50);
    const bool cold = state.range(0) != 0;
    TvApp app;
    auto& s = app.state;
    std::vector<std::string> symbols;
    for (int i = 0; i < 40; ++i) {
        const std::string symbol = "COIN" + std::to_string(i) + "USDT";
        app.binance.add_symbol(fakes::FakeSymbol{.symbol = symbol});
        app.binance.set_mark(symbol, 65'000);
        app.service.set_depth(symbol, {{"symbol", symbol},
                                       {"bid_depth_usd", 1e7},
                                       {"ask_depth_usd", 1e7},
                                       {"source", "bn.futures.book"}});
        symbols.push_back(symbol);
    }
    Json rates = Json::array({{{"symbol", "BTCUSDT"}, {"rate", 0.0001}}});
    for (const auto& symbol : symbols) rates.push_back({{"symbol", symbol}, {"rate", 0.0001}});
    app.service.set_funding({{"rates", rates}});
    for (auto st : {app.sign_in(), app.go_live(), app.arm_tv()}) {
        if (!st) {
            state.SkipWithError(("set-up failed: " + st.error()).c_str());
            return;
        }
    }
    if (!start_link(app)) {
        state.SkipWithError("the alert loop opened no stream");
        return;
    }
    auto& exchange = app.binance.http();
    exchange.set_answer_delay(kTrip);
    using Clock = std::chrono::steady_clock;
    using fakes::RecordedRequest;
    const auto ms_between = [](Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double, std::milli>(b - a).count();
    };
    const auto first_after = [&](const char* path, Clock::time_point from, auto pick) {
        std::optional<RecordedRequest> out;
        for (auto& r : exchange.requests("POST", path))
            if (r.at >= from && pick(r) && (!out || r.at < out->at)) out = r;
        return out;
    };
    const auto is_entry = [](const RecordedRequest& r) {
        return r.param("type") == "MARKET" && r.param("reduceOnly") != "true";
    };
    const auto is_stop = [](const RecordedRequest& r) { return r.param("type") == "STOP_MARKET"; };

    std::vector<double> to_order, to_stop, before_order;
    uint64_t n = 0;
    for (auto _ : state) {
        s.tv_link.tv.with([](tvlink::Inner& in) { in.stored.opens.reset(); });
        s.bots.set_pilot(BotKind::TradingView, bot::kPilotCount);
        exchange.clear_requests();
        const std::string id = "far" + std::to_string(++n);
        const std::string symbol = cold ? symbols[(n - 1) % symbols.size()] : "BTCUSDT";
        const std::string body = R"({"action":"buy","symbol":"BINANCE:)" + symbol +
                                 R"(.P","price":65000,"size_usdt":100,"tp_pct":2,"sl_pct":1,)"
                                 R"("passphrase":"open sesame","id":")" +
                                 id + R"("})";
        const auto t0 = Clock::now();
        app.service.post_alert(body);
        std::optional<RecordedRequest> order, stop;
        const bool placed = wait_for(
            [&] {
                order = first_after("/fapi/v1/order", t0, is_entry);
                if (order) stop = first_after("/fapi/v1/algoOrder", order->at, is_stop);
                return order && stop;
            },
            std::chrono::microseconds(200));
        if (!placed) {
            const auto last =
                s.tv_link.tv.with([](tvlink::Inner& in) { return in.stored.results; });
            const std::string why =
                last.empty() ? std::string("no alert handled") : last.front().outcome;
            state.SkipWithError(
                ((order ? "no stop reached the exchange: " : "no order reached the exchange: ") +
                 why)
                    .c_str());
            return;
        }
        to_order.push_back(ms_between(t0, order->at));
        to_stop.push_back(ms_between(order->at + kTrip, stop->at));
        double earlier = 0;
        for (const auto& r : exchange.requests()) earlier += r.at >= t0 && r.at < order->at;
        before_order.push_back(earlier);
        state.SetIterationTime(to_order.back() / 1000);

        if (!wait_for(
                [&] {
                    size_t k = 0;
                    for (const auto& e : app.shell.events())
                        k += e.first == tvlink::tasks::kResultEvent;
                    return k >= n;
                },
                std::chrono::milliseconds(1))) {
            state.SkipWithError("the alert's result was never announced");
            return;
        }
        for (const auto& p : s.bots.positions_snapshot()) {
            if (p.bot_kind != BotKind::TradingView) continue;
            auto closed = s.tv_link.bots().close_position_as(p.signal_id, "manual", p.bot_kind);
            if (!closed) {
                state.SkipWithError(("close failed: " + closed.error()).c_str());
                return;
            }
        }
    }
    const double trip_ms = static_cast<double>(kTrip.count());
    state.counters["p50_ms"] = percentile(to_order, 0.50);
    state.counters["p50_round_trips"] = percentile(to_order, 0.50) / trip_ms;
    state.counters["requests_before_order"] = percentile(before_order, 0.50);
    state.counters["stop_p50_ms"] = percentile(to_stop, 0.50);
    state.counters["stop_p50_round_trips"] = percentile(to_stop, 0.50) / trip_ms;
    state.counters["load1"] = bench::load_average_1m();
}
BENCHMARK(BM_AlertToEntryOrderFarExchange)
    ->ArgName("cold")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);

// The first alert after a start: each iteration a fresh app, as a new
// process has it (the Binance clock not yet synced, no market rules read),
// whose start-up steps ran, the market preload among them, before its first
// alert, on a symbol no alert priced before, against the exchange 50 ms
// away. Reported as in the far-exchange row: alert to entry order in
// milliseconds and round trips, and the requests the exchange saw before
// the order.
void BM_FirstAlertAfterStartFarExchange(benchmark::State& state) {
    constexpr auto kTrip = std::chrono::milliseconds(50);
    using Clock = std::chrono::steady_clock;
    std::vector<double> to_order, before_order;
    for (auto _ : state) {
        state.PauseTiming();
        auto& shared = binance::BinanceState::process();
        shared.clock_synced = false;
        shared.clock_offset_ms = 0;
        auto app = std::make_unique<TvApp>();
        auto& s = app->state;
        for (auto st : {app->sign_in(), app->go_live(), app->arm_tv()}) {
            if (!st) {
                state.SkipWithError(("set-up failed: " + st.error()).c_str());
                return;
            }
        }
        auto& exchange = app->binance.http();
        exchange.set_answer_delay(kTrip);
        if (!start_link(*app)) {
            state.SkipWithError("the alert loop opened no stream");
            return;
        }
        // Start-up's market preload, run to its end before the alert.
        preload_markets(s);
        exchange.clear_requests();
        state.ResumeTiming();

        const auto t0 = Clock::now();
        app->service.post_alert(
            R"({"action":"buy","symbol":"BINANCE:BTCUSDT.P","price":65000,"size_usdt":100,)"
            R"("tp_pct":2,"sl_pct":1,"passphrase":"open sesame","id":"first"})");
        std::optional<fakes::RecordedRequest> order;
        const bool placed = wait_for(
            [&] {
                for (auto& r : exchange.requests("POST", "/fapi/v1/order"))
                    if (r.param("type") == "MARKET" && r.param("reduceOnly") != "true") order = r;
                return order.has_value();
            },
            std::chrono::microseconds(200));
        if (!placed) {
            state.SkipWithError(no_order_reason(*app).c_str());
            return;
        }
        const double d = std::chrono::duration<double, std::milli>(order->at - t0).count();
        to_order.push_back(d);
        state.SetIterationTime(d / 1000);
        double earlier = 0;
        for (const auto& r : exchange.requests()) earlier += r.at >= t0 && r.at < order->at;
        before_order.push_back(earlier);

        state.PauseTiming();
        // The alert's result is announced before the app goes.
        (void)wait_for(
            [&] {
                for (const auto& e : app->shell.events())
                    if (e.first == tvlink::tasks::kResultEvent) return true;
                return false;
            },
            std::chrono::milliseconds(1));
        exchange.set_answer_delay(std::chrono::milliseconds(0));
        app.reset();
        state.ResumeTiming();
    }
    const double trip_ms = static_cast<double>(kTrip.count());
    state.counters["p50_ms"] = percentile(to_order, 0.50);
    state.counters["p50_round_trips"] = percentile(to_order, 0.50) / trip_ms;
    state.counters["requests_before_order"] = percentile(before_order, 0.50);
    state.counters["load1"] = bench::load_average_1m();
}
BENCHMARK(BM_FirstAlertAfterStartFarExchange)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

// The alert's passphrase check alone (Argon2id at the stored cost), the
// largest single step of the path above.
void BM_PassphraseCheck(benchmark::State& state) {
    bot::model::TvSettings tv;
    tv.passphrase_hash = *bot::engine::tv_passphrase::hash("open sesame");
    const std::optional<std::string> given("open sesame");
    for (auto _ : state) benchmark::DoNotOptimize(bot::engine::tv_passphrase::check(tv, given));
}
BENCHMARK(BM_PassphraseCheck)->Iterations(50)->Unit(benchmark::kMillisecond);

}  // namespace
