#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bot/engine/service.h"
#include "bot/strategy/backtest_commands.h"
#include "bot/strategy/manager/env_fixture.h"
#include "bot/strategy/manager/register.h"
#include "bot/strategy/model/json_text.h"
#include "exchange/providers/klines.h"
#include "fakes/fake_binance.h"
#include "fakes/fake_service.h"
#include "lib/command_table.h"
#include "membership/manager.h"
#include "platform/command/registry.h"
#include "platform/keychain.h"
#include "platform/runtime.h"
#include "walk_bars.h"

using namespace vorlo;
using namespace vorlo::bot::strategy;
using namespace vorlo::bot::strategy::backtests;
using namespace vorlo::bot::strategy::testing;

namespace {

using fakes::FakeService;

class BacktestTest : public CommandsTest {
  protected:
    FakeService service;
    fakes::FakeBinance binance;
    MemorySecretStore secrets;
    membership::MembershipManager membership{
        {.secrets = secrets, .base = service.base_url(), .service = "vorlo-test"}};
    bot::engine::MembershipSession session{membership};
    http::Client funding_http;
    RecordingEvents events;
    std::unique_ptr<BacktestEnv> benv;

    BacktestTest() {
        service.add_account({.email = "u@example.com", .password = "pw"});
        now = kJan2024 + 400 * kDay;
        benv.reset(new BacktestEnv{
            .strategy = *env,
            .session = session,
            // Pages of 9,000 candles take seconds under the sanitizers on a
            // busy machine: only a fake that stopped answering reaches this.
            .history_client =
                [] {
                    return std::make_unique<http::Client>(
                        http::ClientOptions{.total_timeout = std::chrono::minutes(3)});
                },
            .funding =
                [this](std::string_view symbol, uint64_t from, uint64_t to, uint32_t limit) {
                    return binance::fetch_funding_limit(
                        funding_http, binance::BinanceBases::for_futures(binance.base_url()),
                        symbol, from, to, limit);
                },
            .events = &events});
    }
    void sign_in() { ASSERT_TRUE(membership.login("u@example.com", SecretString("pw")).ok()); }

    // Serves `bars` for BTCUSDT; the bars are returned.
    std::vector<model::Bar> serve(std::vector<model::Bar> bars, const std::string& interval = "1h",
                                  const std::string& market = "futures") {
        std::vector<FakeService::FakeCandle> cs;
        for (const auto& b : bars)
            cs.push_back({int64_t(b.open_ms), b.open, b.high, b.low, b.close});
        service.add_candles("BTCUSDT", market, interval, cs);
        return bars;
    }
    size_t history_requests() const { return service.count("GET", FakeService::kHistory); }
    std::vector<Json> progress() const {
        std::vector<Json> out;
        for (const auto& [name, payload] : events.events())
            if (name == "backtest:progress") out.push_back(payload);
        return out;
    }
    RunArgs args(uint64_t start, uint64_t end, std::string interval = "1h") {
        RunArgs a;
        a.config = dca_cfg();
        a.symbol = " btcusdt ";
        a.market = model::MarketKind::Futures;
        a.interval = std::move(interval);
        a.start_ms = start;
        a.end_ms = end;
        return a;
    }
    Result<Fetched> fetch(uint64_t start, uint64_t end, const std::string& interval = "1h",
                          uint64_t len = kHour) {
        return fetch_all(*benv, "BTCUSDT", model::MarketKind::Futures, interval, len, start, end,
                         "tok");
    }
};

// The keys of a JSON object, in their order.
std::vector<std::string> keys(const Json& j) {
    std::vector<std::string> out;
    for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
    return out;
}
using Keys = std::vector<std::string>;

// Hands every progress event to the test as it comes.
class ProgressHook final : public EventSink {
  public:
    explicit ProgressHook(std::function<void(const Json&)> hook) : hook_(std::move(hook)) {}
    void emit(std::string_view event, const Json& payload) override {
        if (event == "backtest:progress") hook_(payload);
    }

  private:
    std::function<void(const Json&)> hook_;
};

TEST(WindowRule, AlignsCutsAndBounds) {
    const uint64_t h = kHour;
    const uint64_t now = kJan2024 + 10 * kDay + 20 * 60'000;
    auto w = window_rule(h, kJan2024 + 10 * h + 20 * 60'000, now + kDay, now);
    ASSERT_TRUE(w.ok());
    EXPECT_EQ(w->start_ms, kJan2024 + 10 * h);
    EXPECT_EQ(w->end_ms, kJan2024 + 10 * kDay);
    const uint64_t far = kJan2024 + 2000 * kDay;
    EXPECT_TRUE(window_rule(h, kJan2024, kJan2024 + kMaxWindowMs, far).ok());
    EXPECT_EQ(window_rule(h, kJan2024, kJan2024 + kMaxWindowMs + h, far).error(), "windowTooLong");
    EXPECT_EQ(window_rule(h, kJan2024 + 10, kJan2024 + 20, far).error(), "windowInvalid");
    EXPECT_EQ(interval_ms("15m"), 900'000u);
    EXPECT_EQ(interval_ms("1d"), kDay);
    EXPECT_FALSE(interval_ms("1H"));
    EXPECT_FALSE(interval_ms("5m"));
}

TEST(RunToken, KeepsSafeCharactersUpTo64) {
    EXPECT_EQ(clean_token(std::nullopt), "");
    EXPECT_EQ(clean_token(std::string("a b/c-d_é9")), "abc-d_9");
    EXPECT_EQ(clean_token(std::string(100, 'x')), std::string(64, 'x'));
    const uint8_t bytes[16] = {0, 1, 31, 32, 33, 255, 0x4f, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    EXPECT_EQ(run_id_from_bytes(bytes), "bt_ab7ab7phijkl");
    const auto id = new_run_id();
    EXPECT_EQ(id.size(), 15u);
    EXPECT_NE(std::string("abcdefghijklmnop").find(id[3 + 6]), std::string::npos);
    EXPECT_EQ(rfc3339(1'709'251'200'000), "2024-03-01T00:00:00Z");
}

TEST_F(BacktestTest, LongWindowsAreFetchedInPagesWithProgress) {
    sign_in();
    const uint64_t q = 900'000;
    serve(price_walk(9000, kJan2024, q), "15m");
    auto f = fetch(kJan2024, kJan2024 + 9000 * q, "15m", q);
    ASSERT_TRUE(f.ok()) << f.error();
    EXPECT_EQ(f->candles.size(), 9000u);
    EXPECT_EQ(f->data.requests, 2u);
    EXPECT_EQ(f->data.source, "fake");
    EXPECT_EQ(f->data.cost_model, 2u);
    EXPECT_EQ(history_requests(), 2u);
    const auto p = progress();
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(model::compact_text(p[0]), R"({"runToken":"tok","done":0,"total":2})");
    EXPECT_EQ(model::compact_text(p[2]), R"({"runToken":"tok","done":2,"total":2})");
}

TEST_F(BacktestTest, SignedOutGetsNoRequestAndNoProgress) {
    serve(price_walk(30));
    EXPECT_EQ(fetch(kJan2024, kJan2024 + 30 * kHour).error(), "historySignIn");
    EXPECT_EQ(history_requests(), 0u);
    EXPECT_TRUE(progress().empty());
    sign_in();
    EXPECT_EQ(fetch_all(*benv, "BTC/USDT&x=1", model::MarketKind::Futures, "1h", kHour, kJan2024,
                        kJan2024 + kHour, "")
                  .error(),
              "symbolInvalid");
    EXPECT_EQ(history_requests(), 0u);
}

TEST_F(BacktestTest, RefusedTokenIsRefreshedOnceAndTheWindowRepeated) {
    sign_in();
    serve(price_walk(30));
    service.revoke_access_tokens();
    auto f = fetch(kJan2024, kJan2024 + 30 * kHour);
    ASSERT_TRUE(f.ok()) << f.error();
    EXPECT_EQ(f->candles.size(), 30u);
    EXPECT_EQ(history_requests(), 2u);
    EXPECT_EQ(service.refresh_tokens_seen().size(), 1u);

    // Refused again after the refresh: the fetch gives up.
    service.fail_next("GET", FakeService::kHistory, 401);
    service.fail_next("GET", FakeService::kHistory, 403);
    EXPECT_EQ(fetch(kJan2024, kJan2024 + 30 * kHour).error(), "historyUnauthorized");

    // The refresh itself refused.
    service.revoke_access_tokens();
    service.revoke_refresh_tokens();
    EXPECT_EQ(fetch(kJan2024, kJan2024 + 30 * kHour).error(), "historyUnauthorized");
}

TEST_F(BacktestTest, HistoryFailuresBecomeTheirCodes) {
    sign_in();
    serve(price_walk(30));
    struct Case {
        int status;
        std::string body;
        std::string code;
    } cases[] = {
        {404, "", "historyNotAvailable"},
        {429, "", "historyRateLimited"},
        {400, R"({"error":"bad span"})", "historyBadRequest|bad span"},
        {400, "", "historyBadRequest"},
        {502, "", "historyUpstream|502"},
        {500, R"({"message":"boom"})", "historyUpstream|500 boom"},
    };
    for (const auto& c : cases) {
        service.fail_next("GET", FakeService::kHistory, c.status, c.body);
        EXPECT_EQ(fetch(kJan2024, kJan2024 + 30 * kHour).error(), c.code) << c.status;
    }
    service.malformed_next("GET", FakeService::kHistory);
    EXPECT_EQ(fetch(kJan2024, kJan2024 + 30 * kHour).error(), "historyBadResponse");
    EXPECT_TRUE(fetch(kJan2024, kJan2024 + 30 * kHour).ok());
}

TEST_F(BacktestTest, OversizedPageFailsTheFetch) {
    sign_in();
    auto bars = price_walk(6000);
    serve(bars);
    serve(bars);  // every candle twice: 12,000 on one page
    EXPECT_EQ(fetch(kJan2024, kJan2024 + 6000 * kHour).error(), "historyPageTooLarge");
}

TEST_F(BacktestTest, CoverageFromTheServiceOrCountedHere) {
    sign_in();
    serve(price_walk(30));
    service.set_history_pages({.source = "binance", .coverage = true, .coverage_pct = 97.5});
    auto one = fetch(kJan2024, kJan2024 + 40 * kHour);
    ASSERT_TRUE(one.ok());
    EXPECT_EQ(one->data.coverage_pct, 97.5);  // the service's own, over its counts
    EXPECT_EQ(one->data.expected_candles, 40u);
    EXPECT_EQ(one->data.source, "binance");

    const uint64_t q = 900'000;
    serve(price_walk(9000, kJan2024, q), "15m");
    service.set_history_pages({.source = "", .coverage = true});
    auto two = fetch(kJan2024, kJan2024 + 10'000 * q, "15m", q);
    ASSERT_TRUE(two.ok());
    EXPECT_EQ(two->data.expected_candles, 10'000u);
    EXPECT_DOUBLE_EQ(*two->data.coverage_pct, 90);
    EXPECT_EQ(two->data.source, "");
}

TEST_F(BacktestTest, PrepareCountsGapsFundingAndTheSymbolMinimum) {
    sign_in();
    auto bars = price_walk(48);
    bars.erase(bars.begin() + 10, bars.begin() + 13);  // three missing hours
    serve(bars);
    for (uint64_t t = kJan2024; t < kJan2024 + 2 * kDay; t += 8 * kHour)
        if (t != kJan2024 + 16 * kHour) binance.add_funding("BTCUSDT", t, 0.0001);
    rules = binance::SymbolRules{
        .step_size = 0.001, .min_qty = 0.001, .tick_size = 0.1, .min_notional = 5};
    auto cfg = dca_cfg();
    auto p = prepare(*benv, cfg, "1h", kHour, kJan2024, kJan2024 + 48 * kHour, "", now);
    ASSERT_TRUE(p.ok()) << p.error();
    EXPECT_EQ(p->data.candle_count, 45u);
    EXPECT_EQ(p->data.missing_bars, 3u);
    EXPECT_EQ(p->data.expected_candles, 48u);
    EXPECT_NEAR(*p->data.coverage_pct, 93.75, 1e-9);
    EXPECT_TRUE(p->data.funding_included);
    EXPECT_EQ(p->data.funding_missing_bars, 1u);  // 16:00 of the first day
    EXPECT_EQ(p->data.min_order_source, "symbol");
    EXPECT_EQ(p->data.min_order_usdt, 5.0);
    ASSERT_TRUE(p->rules);
    EXPECT_DOUBLE_EQ(*p->bars[0].funding, 0.0001);

    cfg.market = model::MarketKind::Spot;
    serve(price_walk(48), "1h", "spot");
    auto s = prepare(*benv, cfg, "1h", kHour, kJan2024, kJan2024 + 48 * kHour, "", now);
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ(s->data.min_order_source, "fallback");
    EXPECT_EQ(s->data.min_order_usdt, 5.0);
    EXPECT_FALSE(s->data.funding_included);
    EXPECT_FALSE(s->rules);

    EXPECT_EQ(prepare(*benv, dca_cfg(), "1h", kHour, kJan2024 + 100 * kHour, kJan2024 + 110 * kHour,
                      "", now)
                  .error(),
              "historyEmpty");
}

TEST_F(BacktestTest, RunIsStoredListedReadAndDeleted) {
    sign_in();
    serve(price_walk(500));
    auto a = args(kJan2024, kJan2024 + 500 * kHour);
    a.run_token = "page 1/a";
    a.holdout_pct = 20;
    auto run = backtest_run(*benv, a);
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_EQ(run->id.rfind("bt_", 0), 0u);
    EXPECT_EQ(run->symbol, "BTCUSDT");
    EXPECT_EQ(run->created_at, now);
    EXPECT_EQ(run->data.candle_count, 500u);
    ASSERT_TRUE(run->holdout);
    auto h = json::read_text<robust::Holdout>(model::compact_text(*run->holdout));
    ASSERT_TRUE(h.ok()) << h.error();
    EXPECT_EQ(h->split_ms, kJan2024 + 400 * kHour);
    EXPECT_EQ(h->tried_settings, 1u);
    EXPECT_EQ(h->settings_hash, robust::settings_hash(run->config, "1h"));
    EXPECT_EQ(progress().front()["runToken"], "page1a");

    auto got = backtest_get(*benv, run->id);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(model::compact_text(Json(*got)), model::compact_text(Json(*run)));
    auto list = backtest_list(*benv);
    ASSERT_TRUE(list.ok());
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ((*list)[0].id, run->id);

    // Without a held-aside part; another budget is another setting.
    a.holdout_pct.reset();
    a.config.budget = 2000;
    auto second = backtest_run(*benv, a);
    ASSERT_TRUE(second.ok());
    EXPECT_FALSE(second->holdout);
    EXPECT_EQ(backtest_list(*benv)->size(), 2u);

    EXPECT_TRUE(backtest_delete(*benv, run->id).ok());
    EXPECT_EQ(backtest_delete(*benv, run->id).error(), "runNotFound");
    EXPECT_EQ(backtest_get(*benv, run->id).error(), "runNotFound");
    EXPECT_EQ(*backtest_delete_all(*benv), 1u);
    EXPECT_EQ(*backtest_delete_all(*benv), 0u);
}

TEST_F(BacktestTest, RunRefusalsComeInOrder) {
    sign_in();
    serve(price_walk(100));
    auto a = args(kJan2024, kJan2024 + 100 * kHour, "2h");
    EXPECT_EQ(backtest_run(*benv, a).error(), "intervalInvalid");
    a = args(kJan2024 + 10, kJan2024 + 20);
    EXPECT_EQ(backtest_run(*benv, a).error(), "windowInvalid");
    a = args(kJan2024, kJan2024 + 100 * kHour);
    a.config.leverage = 50;
    EXPECT_EQ(backtest_run(*benv, a).error(), "leverageAboveCeiling|leverage");
    EXPECT_EQ(history_requests(), 0u);
    // The symbol's minimum at the first open price is above the ladder's smallest order.
    rules =
        binance::SymbolRules{.step_size = 0.001, .min_qty = 5, .tick_size = 0.1, .min_notional = 5};
    a = args(kJan2024, kJan2024 + 100 * kHour);
    EXPECT_EQ(backtest_run(*benv, a).error(), "paperOrderBelowSymbolMin|500.00|100");
    EXPECT_TRUE(backtest_list(*benv)->empty());
}

TEST_F(BacktestTest, MultiStartRunsAndRecordsTheLedger) {
    sign_in();
    serve(price_walk(600));
    auto a = args(kJan2024, kJan2024 + 600 * kHour);
    a.starts = 40;
    auto m = backtest_multi_start(*benv, a);
    ASSERT_TRUE(m.ok()) << m.error();
    EXPECT_EQ(m->starts.size(), 16u);
    EXPECT_EQ(m->summary.starts, 16u);
    EXPECT_EQ(m->starts[0].start_ms, kJan2024);
    EXPECT_EQ(m->tried_settings, 1u);
    EXPECT_EQ(m->symbol, "BTCUSDT");
    const auto j = Json(*m);
    EXPECT_EQ(j.begin().key(), "symbol");
    EXPECT_EQ((--j.end()).key(), "triedSettings");

    serve(price_walk(20, kJan2024 + 1000 * kHour));
    EXPECT_EQ(
        backtest_multi_start(*benv, args(kJan2024 + 1000 * kHour, kJan2024 + 1020 * kHour)).error(),
        "multiStartTooShort");
}

TEST_F(BacktestTest, GridSuggestionOverThirtyDays) {
    sign_in();
    auto dca = dca_cfg();
    EXPECT_EQ(grid_suggest(*benv, dca).error(), "suggestGridOnly");
    EXPECT_EQ(history_requests(), 0u);

    const uint64_t from = (now - 30 * kDay) / kHour * kHour;
    serve(price_walk(720, from, kHour, 0.004));
    auto cfg = grid_cfg();
    cfg.symbol = "btcusdt";
    auto s = grid_suggest(*benv, cfg);
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ(s->bars, 720u);
    EXPECT_EQ(s->start_ms, from);
    EXPECT_TRUE(s->current);
    EXPECT_TRUE(s->suggested) << s->suggested_error.value_or("");
    EXPECT_GE(s->suggestion.n_grids, 2);
    EXPECT_EQ(model::compact_text(Json(*s)).rfind(R"({"suggestion":{"price":)", 0), 0u);

    // A leverage above the level's ceiling fails both briefs alike.
    cfg.leverage = 50;
    auto bad = grid_suggest(*benv, cfg);
    ASSERT_TRUE(bad.ok());
    EXPECT_FALSE(bad->current);
    EXPECT_EQ(bad->suggested_error, "leverageAboveCeiling|leverage");
}

TEST_F(BacktestTest, CrashReplayFindsFallsAndKeepsTheHistoryAnHour) {
    sign_in();
    const uint64_t end = now / kHour * kHour;
    const uint64_t start = end - 730 * kDay;
    std::vector<model::Bar> bars;
    for (uint64_t t = start; t < end; t += kHour) bars.push_back(flat_bar(t, 100));
    for (size_t i = 5000; i < 5003; ++i) bars[i].close = bars[i].low = 70;
    for (size_t i = 5001; i < 5003; ++i) bars[i].open = bars[i].high = 70;
    serve(bars);
    rules = binance::SymbolRules{
        .step_size = 0.001, .min_qty = 0.001, .tick_size = 0.1, .min_notional = 5};
    auto r = crash_replay(*benv, dca_cfg());
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->history_bars, bars.size());
    EXPECT_EQ(r->min_order_source, "symbol");
    ASSERT_FALSE(r->rows.empty());
    EXPECT_DOUBLE_EQ(r->rows[0].window.fall_pct, -30);
    EXPECT_TRUE(r->min_budget_at_crash);
    EXPECT_EQ(*r->coverage_pct, 100);
    const size_t asked = history_requests();
    EXPECT_EQ(asked, 2u);

    auto again = crash_replay(*benv, dca_cfg());
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(history_requests(), asked);  // from memory
    now += kHour;
    ASSERT_TRUE(crash_replay(*benv, dca_cfg()).ok());
    EXPECT_GT(history_requests(), asked);
}

TEST_F(BacktestTest, BudgetFloorPricesTheWindowHigh) {
    sign_in();
    auto spot = dca_cfg();
    auto f = backtest_budget_floor(*benv, spot, "BTCUSDT", model::MarketKind::Spot, 10, 5);
    ASSERT_TRUE(f.ok());
    EXPECT_EQ(f->symbol_rules, "notApplicable");
    f = backtest_budget_floor(*benv, spot, "BTCUSDT", model::MarketKind::Futures, 10, 5);
    ASSERT_TRUE(f.ok());
    EXPECT_EQ(f->symbol_rules, "unavailable");
    EXPECT_EQ(history_requests(), 0u);

    rules = binance::SymbolRules{
        .step_size = 0.001, .min_qty = 0.001, .tick_size = 0.1, .min_notional = 5};
    std::vector<model::Bar> days;
    for (uint64_t d = 0; d < 10; ++d) days.push_back(flat_bar(kJan2024 + d * kDay, 20'000, kDay));
    days[3].high = 30'000;
    serve(days, "1d");
    f = backtest_budget_floor(*benv, spot, "btcusdt", model::MarketKind::Futures,
                              kJan2024 + 3 * kDay + kHour, kJan2024 + 6 * kDay);
    ASSERT_TRUE(f.ok()) << f.error();
    EXPECT_EQ(f->symbol_rules, "ok");
    EXPECT_EQ(f->symbol_min_price, 30'000);
    EXPECT_EQ(f->symbol_min_order, 30);
    EXPECT_EQ(f->paper_min_order, 30);
    EXPECT_EQ(f->price_basis, "windowHigh");
    EXPECT_EQ(f->paper_min_budget, f->live_min_budget);
    EXPECT_EQ(backtest_budget_floor(*benv, spot, "BTCUSDT", model::MarketKind::Futures,
                                    kJan2024 + 8 * kDay, kJan2024 + 8 * kDay)
                  .error(),
              "windowInvalid");

    // A window reaching into the last day also takes the current price.
    price = 40'000;
    f = backtest_budget_floor(*benv, spot, "BTCUSDT", model::MarketKind::Futures,
                              kJan2024 + 3 * kDay, now + kDay);
    ASSERT_TRUE(f.ok()) << f.error();
    EXPECT_EQ(f->symbol_min_price, 40'000);
    EXPECT_EQ(f->symbol_min_order, 40);
}

TEST_F(BacktestTest, ProgressComesOncePerAnsweredRequest) {
    sign_in();
    const uint64_t q = 900'000;
    serve(price_walk(18'000, kJan2024, q), "15m");
    // Each event with the number of history requests seen when it came.
    std::vector<std::pair<Json, size_t>> seen;
    bool fail_second = false;
    ProgressHook hook([&](const Json& p) {
        seen.emplace_back(p, history_requests());
        if (fail_second && p["done"] == 1) service.fail_next("GET", FakeService::kHistory, 502);
    });
    benv->events = &hook;
    ASSERT_TRUE(fetch(kJan2024, kJan2024 + 18'000 * q, "15m", q).ok());
    ASSERT_EQ(seen.size(), 4u);  // 8,999 + 8,999 + 2 intervals
    for (size_t k = 0; k < seen.size(); ++k) {
        EXPECT_EQ(seen[k].first["done"], k);
        EXPECT_EQ(seen[k].first["total"], 3);
        EXPECT_EQ(seen[k].second, k) << "event " << k;
    }
    // A failing second page: the events already sent stay, no more come.
    seen.clear();
    fail_second = true;
    const size_t before = history_requests();
    EXPECT_EQ(fetch(kJan2024, kJan2024 + 18'000 * q, "15m", q).error(), "historyUpstream|502");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].first["done"], 1);
    EXPECT_EQ(history_requests() - before, 2u);
}

TEST_F(BacktestTest, AUserWalksThroughTheCommands) {
    SerialLane lane{"backtest-commands"};
    std::atomic<int> posted{0};
    // Asynchronous commands run on a thread of their own, never on the lane.
    cmd::Registry registry{command_table(), lane, [&](std::function<void()> job) {
                               ++posted;
                               std::thread(std::move(job)).join();
                           }};
    register_backtest_commands(registry, *benv);
    commands::register_strategy_commands(registry, *env);
    auto call = [&](const char* name, const Json& args = Json::object()) {
        auto r = registry.call(name, args);
        EXPECT_TRUE(r.ok()) << name << ": " << (r.ok() ? "" : r.error());
        return r.ok() ? *r : Json();
    };

    sign_in();
    const uint64_t from = (now - 30 * kDay) / kHour * kHour;
    serve(price_walk(720, from, kHour, 0.004));
    const Json dca = Json(dca_cfg()), grid = Json(grid_cfg());
    auto window = [&](const Json& cfg) {
        return Json{{"config", cfg},    {"symbol", "btcusdt"}, {"market", "futures"},
                    {"interval", "1h"}, {"startMs", from},     {"endMs", now}};
    };

    Json a = window(dca);
    a["runToken"] = "walk-1";
    a["holdoutPct"] = 25;
    Json run = call("backtest_run", a);
    ASSERT_TRUE(run.is_object());
    EXPECT_EQ(keys(run), (Keys{"id", "createdAt", "config", "symbol", "market", "interval",
                               "startMs", "endMs", "data", "result", "holdout"}));
    EXPECT_EQ(keys(run["data"]),
              (Keys{"source", "candleCount", "expectedCandles", "coveragePct", "missingBars",
                    "droppedCandles", "requests", "fundingIncluded", "fundingMissingBars",
                    "costModel", "minOrderSource", "minOrderUsdt"}));
    EXPECT_EQ(keys(run["result"]), (Keys{"budget",
                                         "bars",
                                         "firstBarMs",
                                         "lastBarMs",
                                         "closedCycles",
                                         "wins",
                                         "losses",
                                         "closedPnlQuote",
                                         "openAtEnd",
                                         "openAtEndPnlQuote",
                                         "totalPnlQuote",
                                         "totalPnlPct",
                                         "maxDrawdownQuote",
                                         "maxDrawdownPct",
                                         "longestUnderwaterMs",
                                         "deepestSo",
                                         "gridClosingFills",
                                         "totalFills",
                                         "liquidations",
                                         "feesQuote",
                                         "fundingQuote",
                                         "worstAdversePct",
                                         "longestCycleMs",
                                         "exits",
                                         "endState",
                                         "deadReason",
                                         "pausedAfterStopAt",
                                         "notes",
                                         "utilisationInPosition",
                                         "utilisationCommitted",
                                         "equity",
                                         "cycles",
                                         "cyclesTruncated"}));
    EXPECT_EQ(run["result"]["bars"], 720);
    EXPECT_TRUE(run["result"]["gridClosingFills"].is_null());
    ASSERT_TRUE(run["holdout"].is_object());
    EXPECT_EQ(keys(run["holdout"]),
              (Keys{"pct", "splitMs", "tuning", "held", "settingsHash", "triedSettings"}));
    EXPECT_EQ(keys(run["holdout"]["held"]),
              (Keys{"startMs", "endMs", "bars", "totalPnlPct", "totalPnlQuote", "maxDrawdownPct",
                    "liquidations", "closedCycles", "wins", "losses", "openAtEnd", "stopFired",
                    "pausedAfterStopAt", "fundingMissingBars"}));
    EXPECT_EQ(run["holdout"]["held"]["bars"], 180);
    for (const auto& [name, payload] : events.events()) {
        if (name == "backtest:progress") {
            EXPECT_EQ(payload["runToken"], "walk-1");
        }
    }

    Json grun = call("backtest_run", window(grid));
    EXPECT_TRUE(grun["holdout"].is_null());
    EXPECT_TRUE(grun["result"]["deepestSo"].is_null());
    EXPECT_TRUE(grun["result"]["gridClosingFills"].is_number_unsigned());

    Json list = call("backtest_list");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(keys(list[0]), (Keys{"id", "createdAt", "kind", "name", "symbol", "market",
                                   "interval", "startMs", "endMs", "totalPnlPct", "maxDrawdownPct",
                                   "closedCycles", "openAtEnd", "coveragePct"}));
    EXPECT_EQ(call("backtest_get", {{"id", run["id"]}}), run);

    Json m = window(dca);
    m["starts"] = 4;
    Json multi = call("backtest_multi_start", m);
    EXPECT_EQ(keys(multi), (Keys{"symbol", "market", "interval", "startMs", "endMs", "config",
                                 "data", "starts", "summary", "settingsHash", "triedSettings"}));
    EXPECT_EQ(keys(multi["summary"]), (Keys{"starts", "ran", "medianNetPct", "worstNetPct",
                                            "bestNetPct", "worstDrawdownPct", "liquidations",
                                            "liquidatedStarts", "losingStarts", "pausedStarts"}));
    EXPECT_EQ(multi["summary"]["starts"], 4);
    EXPECT_EQ(multi["triedSettings"], 2);  // the DCA and the grid setting

    Json sug = call("grid_suggest", {{"config", grid}});
    EXPECT_EQ(keys(sug), (Keys{"suggestion", "startMs", "endMs", "bars", "source", "coveragePct",
                               "current", "suggested", "suggestedError"}));
    EXPECT_EQ(keys(sug["suggestion"]),
              (Keys{"price", "lowerPct", "upperPct", "nGrids", "stepPct", "netPerGridPct",
                    "atrHourPct", "atrDayPct", "windowLow", "windowHigh"}));
    EXPECT_EQ(keys(sug["current"]), (Keys{"maxDrawdownPct", "totalPnlPct", "gridClosingFills",
                                          "liquidations", "endState"}));

    Json crash = call("crash_replay", {{"config", dca}});
    EXPECT_EQ(keys(crash), (Keys{"symbol", "market", "settingsHash", "historyFromMs", "historyToMs",
                                 "historyBars", "source", "coveragePct", "windowsAsked", "beforeMs",
                                 "afterMs", "lossLinePct", "rows", "lostMoreThanLine",
                                 "minOrderSource", "minBudgetAtCrash"}));
    EXPECT_EQ(crash["historyBars"], 720);

    rules = binance::SymbolRules{
        .step_size = 0.001, .min_qty = 0.001, .tick_size = 0.1, .min_notional = 5};
    std::vector<model::Bar> days;
    for (uint64_t d = from / kDay * kDay; d < now; d += kDay)
        days.push_back(flat_bar(d, 100, kDay));
    serve(days, "1d");
    Json f = window(dca);
    f.erase("interval");
    Json floor = call("backtest_budget_floor", f);
    EXPECT_EQ(keys(floor), (Keys{"minBudget", "orders", "minOrder", "symbolRules", "symbolMinOrder",
                                 "symbolMinPrice", "liveMinBudget", "paperMinOrder",
                                 "paperMinBudget", "priceBasis"}));
    EXPECT_EQ(floor["priceBasis"], "windowHigh");

    Json presets = call("strategy_presets");
    ASSERT_EQ(presets.size(), 13u);
    EXPECT_EQ(keys(presets[0]), (Keys{"id", "verdict", "failReasons", "situation", "note", "config",
                                      "capitalModel", "universe", "history", "minBudget",
                                      "wideUniverse", "stopPlan", "historyStopRule"}));

    EXPECT_TRUE(call("backtest_delete", {{"id", run["id"]}}).is_null());
    EXPECT_EQ(registry.call("backtest_delete", {{"id", run["id"]}}).error(), "runNotFound");
    EXPECT_EQ(registry.call("backtest_get", {{"id", run["id"]}}).error(), "runNotFound");
    EXPECT_EQ(call("backtest_delete_all"), 1);
    EXPECT_EQ(call("backtest_list"), Json::array());
    // backtest_run twice, the multi-start, the suggestion, the replay and the floor.
    EXPECT_EQ(posted, 6);
}

}  // namespace
