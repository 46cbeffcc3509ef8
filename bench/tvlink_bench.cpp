// From an alert arriving on the service's event stream to its entry order
// reaching the exchange, on the app's own wiring: the link's loops as
// start-up runs them, the stream decoder, the decision with the passphrase
// check, the guard, and the engine's live entry of an armed TradingView bot
// (in-flight journal, leverage and margin set-up, the market order), against
// local fakes. Between alerts the position is closed and the pilot and day
// counts are put back, so every alert is the same fresh entry. The
// latencies of each run are reported as p50_ms and p99_ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "bot/engine/tv_trade.h"
#include "bot/manager/live_terms.h"
#include "lib/tv_app.h"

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

void BM_AlertOnStreamToEntryOrder(benchmark::State& state) {
    TvApp app;
    auto& s = app.state;
    for (auto st : {app.sign_in(), app.go_live(), app.arm_tv()}) {
        if (!st) {
            state.SkipWithError(("set-up failed: " + st.error()).c_str());
            return;
        }
    }
    app.service.set_webhook_url("https://hooks.fake.test/tv/0");
    s.tv_link.load();
    s.tv_link.tv.with([](tvlink::Inner& in) {
        in.stored.receive = true;
        in.stored.execute = true;
    });
    s.tv_link.start(s.runtime);

    // The stream is open before the clock starts.
    if (!wait_for([&] { return app.service.open_streams() > 0; }, std::chrono::milliseconds(10))) {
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
            const auto last =
                s.tv_link.tv.with([](tvlink::Inner& in) { return in.stored.results; });
            const std::string why =
                last.empty() ? std::string("no alert handled") : last.front().outcome;
            state.SkipWithError(("no order reached the exchange: " + why).c_str());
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
