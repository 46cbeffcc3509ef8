// The work time of one engine tick with every signal bot running and 50
// open paper positions on ten symbols, against the local fake Binance and
// fake product web service (a signed-in user, minutes to replay). The clock
// moves 4 s per tick, as the loop does; closed positions are reopened
// outside the timing so 50 stay open. Goal: p99 at most 50 ms.
//
// Each tick also hands one urgent line to the desk, as a reconcile does. In
// BM_EngineTickSlowTelegram that line goes to Telegram's own bot on a fake
// Bot API that answers each send after 2 s: the tick's time must not change.
//
// BM_EngineTickManySymbols holds 1,000 positions on 200 symbols (the fake
// lists 600, about as many as Binance's futures prices), with each
// symbol's price asked on its own (bulk 0) or every price of a market in one
// request (bulk 1). Goal: p99 at most 50 ms.
//
// BM_EngineTickClosedHistory runs the 50 positions over a store holding a
// year of closed paper trades (Arg: how many, 0 or 500,000): the daily-loss
// check reads today's trades only, so the tick's work time (p50_ms, p99_ms,
// cpu time) stays that of the empty store.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "bot/engine/desk_fixture.h"
#include "bot/engine/engine.h"
#include "fakes/fake_binance.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_service.h"
#include "fakes/fake_telegram.h"
#include "fakes/temp_dir.h"
#include "load_average.h"
#include "membership/manager.h"
#include "platform/keychain.h"
#include "store/store.h"
#include "telegram/manager.h"
#include "tvlink/api.h"

namespace {

using namespace vorlo;
using namespace vorlo::bot::engine;
namespace model = vorlo::bot::model;

struct BenchRisk final : RiskLimitsSource {
    EntryLimits limits() const override { return {.max_leverage = 5}; }
    double balance() const override { return 1'000'000; }
    double effective_daily_loss_pct() const override { return 3; }
    bool close_on_stop() const override { return false; }
};

const std::vector<std::string> kTenSymbols = {"BTCUSDT",  "ETHUSDT", "SOLUSDT",  "BNBUSDT",
                                              "XRPUSDT",  "ADAUSDT", "DOGEUSDT", "AVAXUSDT",
                                              "LINKUSDT", "DOTUSDT"};

// No account: the official relay is never used here.
class NoSession final : public tvlink::api::Session {
  public:
    std::string base() const override { return "http://127.0.0.1:1"; }
    std::optional<SecretString> fresh_access_token() override { return std::nullopt; }
    bool renew(const SecretString&) override { return false; }
};

constexpr const char* kLine =
    "vorlo bot: the exchange stop of the real BTCUSDT position was missing and could not be "
    "placed again; closing it at market.";

// "COIN7USDT" and the like: plain exchange symbols of their own.
std::vector<std::string> coin_symbols(size_t n, size_t from) {
    std::vector<std::string> out;
    for (size_t i = from; i < from + n; ++i) out.push_back("COIN" + std::to_string(i) + "USDT");
    return out;
}

struct TickSetup {
    std::vector<std::string> symbols;  // those the positions are on
    size_t positions = 50;
    size_t listed_extra = 0;  // further symbols the exchange prices
    bool slow_telegram = false;
    bool keep_statements = true;
    bool bulk_prices = true;
    int64_t closed_trades = 0;  // closed paper trades over the last year
};

// Fills the store with `n` closed paper trades spread over the year before
// `now`, the last few of them today.
bool seed_closed(store::StoreManager& store, const std::filesystem::path& dir, int64_t now,
                 int64_t n) {
    constexpr int64_t kYearMs = 365LL * 86'400'000;
    auto st = store.with_connection(dir, [&](store::Db& db) -> Status {
        VORLO_ASSIGN_OR_RETURN(auto tx, store::Transaction::begin(db));
        VORLO_ASSIGN_OR_RETURN(
            auto ins,
            db.prepare("INSERT INTO trades (signal_id, bot_kind, symbol, direction, entry, exit, "
                       "leverage, capital, pnl_pct, pnl_quote, exit_reason, opened_at, closed_at) "
                       "VALUES (?1, 'futures', 'BTCUSDT', 'long', 100, 99, 5, 100, -1, -1, 'sl', "
                       "?2, ?3)"));
        for (int64_t i = 0; i < n; ++i) {
            const int64_t closed = now - 1'000 - (i * kYearMs) / n;
            ins.reset();
            ins.bind(1, "closed-" + std::to_string(i)).bind(2, closed - 60'000).bind(3, closed);
            VORLO_TRY(ins.run());
        }
        return tx.commit();
    });
    return st.ok();
}

void run_ticks(benchmark::State& state, const TickSetup& setup) {
    const std::vector<std::string>& symbols = setup.symbols;
    const bool slow_telegram = setup.slow_telegram;
    fakes::FakeClock clock;
    fakes::FakeBinance binance{clock};
    fakes::FakeService service;
    service.add_account({.email = "u@example.com", .password = "pw"});
    std::vector<fakes::FakeService::FakeCandle> minutes;
    for (int i = 0; i < 60; ++i)
        minutes.push_back({clock.now_ms() - 3'600'000 + i * 60'000LL, 100, 100.5, 99.5, 100});
    std::vector<double> prices;
    for (size_t i = 0; i < symbols.size(); ++i) {
        binance.add_symbol({.symbol = symbols[i]});
        prices.push_back(100);
        binance.set_mark(symbols[i], 100);
        service.add_candles(symbols[i], "futures", "1m", minutes);
    }
    for (const auto& s : coin_symbols(setup.listed_extra, 100'000)) binance.set_mark(s, 100);
    exchange::ExchangeOptions o;
    o.bulk_prices = setup.bulk_prices;
    o.futures_base = binance.base_url();
    o.spot_base = binance.base_url();
    o.clock = &clock;
    o.sleeper = &clock;
    binance::BinanceState bstate;
    binance::RulesCache rules{clock};
    o.binance_state = &bstate;
    o.rules = &rules;
    exchange::ExchangeManager exchange{o};

    testing::Desk desk;
    desk.regime = 0;
    for (auto kind : model::BotKind::kAll) {
        desk.configs.push_back(BotConfig::new_default(kind, "binance"));
        desk.running.push_back(kind);
    }
    fakes::TempDir tmp;
    DataDir data_dir{Result<std::filesystem::path>(tmp.path())};
    store::StoreManager store{clock};
    // Off: every statement prepared anew, as before the connection kept them.
    store.keep_statements(setup.keep_statements ? store::Db::kKeptStatements : 0);
    if (setup.closed_trades > 0 &&
        !seed_closed(store, tmp.path(), clock.now_ms(), setup.closed_trades)) {
        state.SkipWithError("the closed trades could not be stored");
        return;
    }
    MemorySecretStore secrets;
    membership::MembershipManager membership{
        {.secrets = secrets, .base = service.base_url(), .clock = clock, .service = "vorlo-bench"}};
    (void)membership.login("u@example.com", SecretString("pw"));
    MembershipSession session{membership};
    BenchRisk risk;

    // The own bot, linked and on, behind a slow Bot API.
    const std::string token = "123456:" + std::string(32, 'B');
    fakes::FakeTelegram tg;
    tg.add_token(token);
    tg.add_chat(42);
    tg.set_send_delay(std::chrono::milliseconds(2000));
    NoSession no_session;
    std::unique_ptr<telegram::TelegramManager> tgm;
    if (slow_telegram) {
        tgm = std::make_unique<telegram::TelegramManager>(
            telegram::TelegramEnv{.store = store,
                                  .data_dir = data_dir,
                                  .secrets = secrets,
                                  .session = no_session,
                                  .bot_api_base = tg.base_url()});
        tgm->with([&](telegram::Inner& in) {
            in.token = SecretString(std::string_view(token));
            in.settings.mode = telegram::Mode::Own;
            in.settings.enabled = true;
            in.settings.chat_id = 42;
        });
        desk.on_line = [&tgm](std::string_view text, std::string_view, bool live) {
            telegram::send_line_for(*tgm, telegram::Category::BotError, text, live);
        };
    }
    Engine engine{EngineDeps{.desk = desk,
                             .store = store,
                             .data_dir = data_dir,
                             .exchange = exchange,
                             .sleeper = clock,
                             .clock = clock,
                             .session = session,
                             .btc =
                                 [](std::string_view) {
                                     return Result<market::model::BtcMacro>(
                                         market::model::BtcMacro{});
                                 },
                             .risk = risk,
                             .funding = [](std::string_view, uint64_t, uint64_t,
                                           uint32_t) -> Result<std::vector<binance::FundingRow>> {
                                 return std::vector<binance::FundingRow>{};
                             },
                             .service_http = nullptr}};

    uint64_t next_id = 0;
    const auto open_one = [&](size_t slot) {
        model::OpenPosition p;
        p.signal_id = "manual-bench-" + std::to_string(next_id++);
        p.bot_kind = model::BotKind::kAll[slot % model::BotKind::kCount];
        p.exchange_id = "binance";
        p.symbol = symbols[slot % symbols.size()];
        const double price = prices[slot % symbols.size()];
        const bool lng = slot % 2 == 0;
        p.direction = lng ? signal::Direction::Long : signal::Direction::Short;
        p.entry = price;
        p.sl = lng ? price * 0.97 : price * 1.03;
        p.tp = lng ? price * 1.03 : price * 0.97;
        p.leverage = 5;
        p.capital = 100;
        p.qty = 5;
        p.notional_usdt = 500;
        p.opened_at = static_cast<uint64_t>(clock.now_ms()) - 3'600'000;
        (void)engine.book().open_position(p);
    };
    const size_t held = setup.positions;
    for (size_t i = 0; i < held; ++i) open_one(i);

    std::mt19937_64 rng(42);
    std::normal_distribution<double> step(0, 0.004);
    std::vector<double> times;
    size_t slot = held;
    for (auto _ : state) {
        state.PauseTiming();
        for (size_t i = 0; i < symbols.size(); ++i) {
            prices[i] *= std::exp(step(rng));
            binance.set_mark(symbols[i], prices[i]);
        }
        clock.advance(4'000);
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        engine.tick();
        desk.send_line(kLine, "botError", true);
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count());
        state.PauseTiming();
        while (desk.book.size() < held) open_one(slot++);
        desk.lines.clear();
        state.ResumeTiming();
    }
    std::sort(times.begin(), times.end());
    if (!times.empty()) {
        state.counters["p50_ms"] = times[times.size() / 2];
        state.counters["p99_ms"] = times[std::min(times.size() - 1, times.size() * 99 / 100)];
        state.counters["max_ms"] = times.back();
    }
    state.counters["reopened"] = static_cast<double>(slot - held);
    state.counters["load1"] = bench::load_average_1m();
    // Lines the slow API had taken when the run ended (the rest were queued).
    state.counters["telegram_sent"] = static_cast<double>(tg.sent().size());
}

void BM_EngineTick(benchmark::State& state) {
    run_ticks(state, {.symbols = kTenSymbols, .keep_statements = state.range(0) != 0});
}
void BM_EngineTickSlowTelegram(benchmark::State& state) {
    run_ticks(
        state,
        {.symbols = kTenSymbols, .slow_telegram = true, .keep_statements = state.range(0) != 0});
}
void BM_EngineTickManySymbols(benchmark::State& state) {
    run_ticks(state, {.symbols = coin_symbols(200, 0),
                      .positions = 1'000,
                      .listed_extra = 400,
                      .bulk_prices = state.range(0) != 0});
}
void BM_EngineTickClosedHistory(benchmark::State& state) {
    run_ticks(state, {.symbols = kTenSymbols, .closed_trades = state.range(0)});
}
// Arg: statements kept by the connection (1) or prepared anew (0).
BENCHMARK(BM_EngineTick)
    ->ArgName("kept")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(300);
BENCHMARK(BM_EngineTickSlowTelegram)
    ->ArgName("kept")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(300);
// Arg: every price of a market in one request (1) or one request a symbol (0).
BENCHMARK(BM_EngineTickManySymbols)
    ->ArgName("bulk")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(300);

// Arg: closed trades in the store.
BENCHMARK(BM_EngineTickClosedHistory)
    ->ArgName("closed")
    ->Arg(0)
    ->Arg(500'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(100);

}  // namespace
