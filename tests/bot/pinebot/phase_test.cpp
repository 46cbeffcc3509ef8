// The Pine phase end to end against the fake Binance: real klines over
// HTTP, the real interpreter, the real store; the bot manager and the shared
// entry are stand-ins that book paper positions.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "bot/pinebot/phase.h"
#include "fakes/fake_binance.h"
#include "fakes/fake_clock.h"
#include "fakes/temp_dir.h"
#include "pine/pine.h"
#include "pine_fixture.h"
#include "platform/crypto.h"

using namespace vorlo;
using namespace vorlo::bot::pinebot;
using namespace vorlo::bot::pinebot::testing;
namespace model = vorlo::bot::model;
using vorlo::bot::model::BotKind;
using vorlo::bot::model::PineSettings;

namespace {

constexpr uint64_t kHour = 3'600'000;
// A bar boundary; the pass runs 5 s after it.
constexpr uint64_t kBoundary = 1'700'006'400'000 - 1'700'006'400'000 % kHour;

const char* kHead = "//@version=6\nindicator(\"T\")\n";

std::string script(std::string_view body) {
    return std::string(kHead) + std::string(body);
}

class PhaseTest : public ::testing::Test {
  public:
    // The default script fires above 150, so a closing price of 200 triggers and the filler price
    // of 100 does not.
    PhaseTest() {
        set_script(script("alertcondition(close > 150, \"Up\")\n"));
        bots.running = true;
    }

    // Builds a whole new config, so call it before changing the mode, triggers or limits; a later
    // call would throw those changes away. The hash is taken from the full source, header
    // included, and becomes part of each result's key.
    void set_script(std::string source, BotKind kind = BotKind::Pine) {
        auto c = model::BotConfig::new_default(kind, "binance");
        PineSettings p;
        p.name = "Trend";
        p.script = std::move(source);
        p.script_hash = crypto::sha256_hex(p.script);
        p.symbols = {"BTCUSDT"};
        p.triggers = {{"alert#0", model::PineAction::Buy}};
        p.warmup_bars = 300;
        c.pine = p;
        c.max_positions = 3;
        bots.config = c;
    }
    // Needs a config with Pine settings in place, which the constructor and set_script provide.
    PineSettings& settings() { return *bots.config->pine; }

    // `count` closed hourly bars ending at `end` (close 100, the last one
    // `last_close`), and the bar still forming after it (close `forming`).
    void add_bars(const std::string& symbol, uint64_t end, size_t count, double last_close,
                  double forming = 100) {
        // Bar i opens i hours before end. With count 400 the first opens 400 hours back, and the
        // last, i = 1, closes exactly at end. The high is raised to the close when that is above
        // 100, so every bar stays consistent.
        for (size_t i = count; i > 0; --i) {
            const uint64_t open = end - i * kHour;
            const double c = i == 1 ? last_close : 100;
            binance.add_kline(true, symbol, open, 100, std::max(c, 100.0), 99, c, kHour);
        }
        // This bar opens at end and has not closed when the pass runs, so its price must not reach
        // the script's decision.
        binance.add_kline(true, symbol, end, 100, std::max(forming, 100.0), 99, forming, kHour);
    }

    void at(uint64_t ms) { clock.set_now(static_cast<int64_t>(ms)); }
    // Each pass is followed by 4 s, so back-to-back ticks from the starting time fall 5, 9 and 13
    // s after the boundary.
    void tick() {
        phase::pine_phase(env());
        clock.advance(4000);
    }
    // Built anew for each pass, so it picks up the current manager after a test has replaced it.
    phase::PhaseEnv env() {
        return phase::PhaseEnv{.manager = *manager,
                               .act = act::ActEnv{.store = store,
                                                  .data_dir = data_dir,
                                                  .bots = bots,
                                                  .trading = trading,
                                                  .lines = lines,
                                                  .events = events,
                                                  .clock = clock},
                               .exchange_clock = exchange_clock,
                               .runtime = runtime,
                               .futures_base = binance.base_url()};
    }
    // Reads at most 100 rows. A store failure fails the test but still returns an empty list, so
    // the caller can go on.
    std::vector<PineResult> results() {
        std::vector<PineResult> out;
        auto bodies = store.pine_results(tmp.path(), 100);
        EXPECT_TRUE(bodies);
        for (const auto& body : bodies.value_or(std::vector<std::string>{}))
            if (auto r = json::read_text<PineResult>(body)) out.push_back(*r);
        return out;
    }
    PineSymbolStatus status_of(const std::string& symbol) {
        return manager->statuses({symbol}).front();
    }
    // Shows whether a pass really fetched bars or stopped before that.
    size_t kline_requests() { return binance.http().requests("GET", "/fapi/v1/klines").size(); }

    fakes::TempDir tmp;
    // Starts at the first moment the bar closing at the boundary may be handled. Members below are
    // built in order and refer to earlier ones: the exchange clock needs http, which needs the
    // client and the fake exchange's address.
    fakes::FakeClock clock{static_cast<int64_t>(kBoundary + 5000)};
    fakes::FakeBinance binance{clock};
    http::Client client{http::ClientOptions{.total_timeout = std::chrono::seconds(10)}};
    binance::BinanceState binance_state;
    binance::BinanceHttp http{client, binance::BinanceBases::for_futures(binance.base_url()), clock,
                              binance_state};
    phase::BinanceClock exchange_clock{http, binance.base_url()};
    store::StoreManager store{clock};
    DataDir data_dir{tmp.path()};
    Runtime runtime;
    // Held by pointer so that a test can swap in a new one. The store and directory stay, which is
    // what a restart looks like.
    std::unique_ptr<PineManager> manager = std::make_unique<PineManager>(store, data_dir);
    StubBots bots;
    PaperTrading trading{bots, clock};
    RecordingEvents events;
    RecordingLines lines;
};

}  // namespace

TEST_F(PhaseTest, ClosedBarTriggerOpensOnePaperPositionOnceAcrossTicksAndRestart) {
    add_bars("BTCUSDT", kBoundary, 400, 200);
    at(kBoundary + 1000);
    tick();  // synchronises the clock (offset 0), too early for the bar
    at(kBoundary + 4999);
    // One millisecond before the 5 s mark, still too early: no klines are requested.
    tick();
    EXPECT_EQ(kline_requests(), 0u);

    at(kBoundary + 5000);
    tick();
    ASSERT_EQ(trading.opens(), 1u);
    auto rs = results();
    ASSERT_EQ(rs.size(), 1u);
    const auto& r = rs[0];
    EXPECT_EQ(r.outcome, "opened");
    EXPECT_EQ(r.key, bar_key(settings().script_hash, "BTCUSDT", kBoundary));
    EXPECT_EQ(r.bar_close_ms, kBoundary);
    // Bar time is the opening time, one hour before the close that the key uses.
    EXPECT_EQ(r.bar_time, kBoundary - kHour);
    EXPECT_EQ(r.bar_close, 200);
    EXPECT_EQ(r.side, Direction::Long);
    EXPECT_EQ(r.mode, TradeMode::Paper);
    ASSERT_EQ(r.triggers.size(), 1u);
    EXPECT_EQ(r.triggers[0], (FiredTrigger{"alert#0", "Up", model::PineAction::Buy}));
    EXPECT_EQ(r.position_id, trading.last_request_id());
    EXPECT_EQ(r.stop_pct, 2.0);
    EXPECT_EQ(r.target_pct, 4.0);
    ASSERT_TRUE(r.slippage_pct);
    EXPECT_NEAR(*r.slippage_pct, 0.25, 1e-9);
    EXPECT_EQ(*store.pine_opens_since(tmp.path(), 0), 1u);
    ASSERT_EQ(events.events().size(), 1u);
    EXPECT_EQ(events.events()[0], (std::pair<std::string, Json>{"pine:result", Json(r.key)}));
    EXPECT_TRUE(lines.lines.empty());  // a paper bot sends no line

    // Warm-up: the first page asks for one bar more than the warm-up, the
    // forming bar is dropped, and the run sees exactly the warm-up count.
    auto reqs = binance.http().requests("GET", "/fapi/v1/klines");
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].param("limit"), "301");
    auto st = status_of("BTCUSDT");
    EXPECT_EQ(st.bars_used, 300u);
    EXPECT_EQ(st.last_bar_time, kBoundary - kHour);
    EXPECT_EQ(st.last_fired, r.triggers);

    // The next tick finds the bar done and asks nothing.
    tick();
    EXPECT_EQ(kline_requests(), 1u);
    // After a restart the bar runs again while fresh, but the stored claim
    // keeps it from being acted on twice.
    bots.positions.clear();
    // The new manager has no memory of finished bars, hence the second fetch. The position list
    // was emptied just before, so an already open position cannot be the reason that no second
    // entry follows.
    manager = std::make_unique<PineManager>(store, data_dir);
    tick();
    EXPECT_EQ(kline_requests(), 2u);
    EXPECT_EQ(trading.opens(), 1u);
    EXPECT_EQ(results().size(), 1u);
}

TEST_F(PhaseTest, FormingBarNeverTriggers) {
    // Only the forming bar closes above the threshold.
    set_script(script("alertcondition(close > 250, \"Up\")\n"));
    // The last closed bar is at 200, below the threshold, and the forming one at 300, above it.
    // Reading one bar too far would open a position here.
    add_bars("BTCUSDT", kBoundary, 400, 200, 300);
    tick();
    EXPECT_EQ(trading.opens(), 0u);
    EXPECT_TRUE(results().empty());
    // The status proves that the script did run on the closed bar, so the missing trade is not
    // merely a skipped pass.
    auto st = status_of("BTCUSDT");
    EXPECT_EQ(st.last_bar_time, kBoundary - kHour);
    EXPECT_TRUE(st.last_fired.empty());
    EXPECT_FALSE(st.last_error);
}

TEST_F(PhaseTest, MissingBarIsRetriedAndStaleBarIsGivenUp) {
    // The feed does not have the bar closing at the boundary yet.
    for (uint64_t i = 400; i >= 2; --i)
        binance.add_kline(true, "BTCUSDT", kBoundary - i * kHour, 100, 100, 99, 100, kHour);
    // The loop stops at i = 2, so the newest bar closes an hour before the boundary, and the one
    // the pass wants is absent.
    tick();
    EXPECT_EQ(status_of("BTCUSDT").last_note, "pineBarMissing");
    tick();
    EXPECT_EQ(kline_requests(), 2u);  // not marked done: asked again
    at(kBoundary + 61'000);           // past the 60 s stale limit
    tick();
    EXPECT_EQ(status_of("BTCUSDT").last_note, "pineStale");
    tick();
    // Once stale, the bar is dropped without another fetch, on both ticks.
    EXPECT_EQ(kline_requests(), 2u);
    EXPECT_EQ(trading.opens(), 0u);
}

TEST_F(PhaseTest, ClockOffsetBeyondThreeSecondsStopsThePass) {
    add_bars("BTCUSDT", kBoundary, 400, 200);
    binance.set_skew_ms(-3'500);  // the local clock is ahead
    // 9 s past the boundary locally is 5.5 s on the exchange's clock. The bar is due by either
    // one, so the offset alone stops the pass.
    at(kBoundary + 9000);
    tick();
    EXPECT_EQ(status_of("BTCUSDT").last_note, "pineClockOff|+3.5");
    EXPECT_EQ(kline_requests(), 0u);
}

TEST_F(PhaseTest, ScriptThatDoesNotCompileIsAFailedRunAndHaltsALiveBotAtTheThird) {
    set_script(script("x = strategy.entry(\"a\")\nalertcondition(close > 0)\n"));
    // The third failure halts only a live bot; the next test runs a paper bot through the same
    // count.
    bots.config->mode = TradeMode::Live;
    bots.config->live = true;
    add_bars("BTCUSDT", kBoundary, 400, 100);
    for (uint64_t h = 0; h < 3; ++h) {
        const uint64_t b = kBoundary + h * kHour;
        // The bar that was forming at the previous boundary now counts as closed, so each later
        // hour needs just one new forming bar.
        if (h > 0) binance.add_kline(true, "BTCUSDT", b, 100, 100, 99, 100, kHour);
        at(b + 5000);
        tick();
        auto st = status_of("BTCUSDT");
        ASSERT_TRUE(st.last_error) << h;
        EXPECT_EQ(st.last_error->kind, "unsupported");
        EXPECT_EQ(st.last_error->bar_time, b - kHour);
        EXPECT_TRUE(st.last_fired.empty());
        // The count grows by one per failed bar: 1, 2, then 3, where the halt follows.
        EXPECT_EQ(manager->failed_in_a_row(), h + 1);
    }
    // The failures are an hour apart, more than the ten minutes between
    // lines: three lines, then the halt's own.
    ASSERT_EQ(lines.lines.size(), 4u);
    EXPECT_TRUE(std::get<0>(lines.lines[0])
                    .starts_with("Pine bot run failed: BTCUSDT 1h (Trend) "
                                 "\u00b7 unsupported: "));
    EXPECT_EQ(std::get<0>(lines.lines[3]),
              "Pine bot stopped new entries after 3 failed runs in a row (Trend). Open positions "
              "keep their stops.");
    EXPECT_EQ(manager->halted(), "pineHalted|3");
    EXPECT_FALSE(bots.running);
    // The halt concerns the whole bot, so the skip carries a dash in place of a symbol, and the
    // failure count as detail.
    EXPECT_EQ(bots.skips.back(), (SkipCall{"\u2014", "pineHalted", "3"}));
    // A failed run shows in the status and the count but never becomes a stored result.
    EXPECT_TRUE(results().empty());
    // The halt survives a restart and is cleared by starting the bot.
    manager = std::make_unique<PineManager>(store, data_dir);
    EXPECT_EQ(manager->halted(), "pineHalted|3");
    on_start(*manager);
    EXPECT_EQ(manager->halted(), std::nullopt);
    EXPECT_EQ(*store.get_meta(tmp.path(), "pine.halted"), std::optional<std::string>(""));
}

TEST_F(PhaseTest, PaperFailuresCountWithoutHaltOrLine) {
    // The missing bracket makes every run fail, while the mode stays on paper.
    set_script(script("alertcondition(close > 0\n"));
    add_bars("BTCUSDT", kBoundary, 400, 100);
    for (uint64_t h = 0; h < 3; ++h) {
        const uint64_t b = kBoundary + h * kHour;
        if (h > 0) binance.add_kline(true, "BTCUSDT", b, 100, 100, 99, 100, kHour);
        at(b + 5000);
        tick();
    }
    EXPECT_EQ(manager->failed_in_a_row(), 3u);
    EXPECT_EQ(manager->halted(), std::nullopt);
    EXPECT_TRUE(bots.running);
    EXPECT_TRUE(lines.lines.empty());
}

TEST_F(PhaseTest, SellWithOpenLongFlipsAndClosesFirst) {
    settings().triggers = {{"alert#0", model::PineAction::Sell}};
    add_bars("BTCUSDT", kBoundary, 400, 200);
    // The held position has its symbol in lower case, and must still be recognised as the
    // configured BTCUSDT.
    bots.positions.push_back(trading.position("manual-pine-old", "btcusdt", Direction::Long));
    tick();
    auto rs = results();
    ASSERT_EQ(rs.size(), 1u);
    EXPECT_EQ(rs[0].outcome, "flipped");
    EXPECT_EQ(rs[0].side, Direction::Short);
    EXPECT_EQ(trading.closed(), (std::vector<std::string>{"manual-pine-old"}));
    EXPECT_EQ(trading.opens(), 1u);
}

TEST_F(PhaseTest, RunsUnderLoadKeepTheEngineCapAndEachSymbolRunsOnce) {
    // Eight symbols in one pass while compiles from the page compete for
    // the two engines: every run ends with its answer, none is dropped.
    std::vector<std::string> symbols;
    for (int i = 0; i < 8; ++i) {
        symbols.push_back("S" + std::to_string(i) + "USDT");
        add_bars(symbols.back(), kBoundary, 400, 200);
    }
    settings().symbols = symbols;
    // The limits are raised so that only the engines are under pressure. Entries ask for 50 USDT,
    // so eight need 400 of the 1000 budget and 8 of the 20 places; the fixture's usual limit of 3
    // would cut the list short.
    bots.config->max_positions = 20;
    settings().budget_usdt = 1000;
    std::atomic<bool> stop{false};
    // These threads compile without pause until told to stop, and read the script through the
    // fixture. The settings must not change while they run, and they must be joined before the
    // fixture goes away.
    std::vector<std::thread> page;
    for (int i = 0; i < 4; ++i)
        page.emplace_back([&] {
            while (!stop) (void)pine::compile(runtime, settings().script);
        });
    tick();
    stop = true;
    for (auto& t : page) t.join();
    EXPECT_EQ(trading.opens(), 8u);
    EXPECT_EQ(results().size(), 8u);
    for (const auto& s : symbols) EXPECT_EQ(status_of(s).bars_used, 300u) << s;
}

// A plain TEST, since each case creates its own fixture with an empty store; a shared one would
// carry claims and positions over to the next case.
TEST(PinePhaseDecisions, OutcomesOfClosesAndEntries) {
    using model::PineAction;
    struct Case {
        const char* name;
        std::map<std::string, PineAction> triggers;  // alert#0 and alert#1 both fire
        std::optional<Direction> held;
        Status close_answer;
        // An empty text means that no row is expected at all.
        std::string outcome;
        // Set when an entry was wanted, even if it never happened: the flip whose close fails
        // still reports Short.
        std::optional<Direction> side;
        size_t opens;
        size_t closes;
    };
    const Case cases[] = {
        {"buy with a long held",
         {{"alert#0", PineAction::Buy}},
         Direction::Long,
         {},
         "pineAlreadyOpen",
         std::nullopt,
         0,
         0},
        {"buy and close with a long held: replaced",
         {{"alert#0", PineAction::Buy}, {"alert#1", PineAction::Close}},
         Direction::Long,
         {},
         "opened",
         Direction::Long,
         1,
         1},
        {"sell with a long held, the close not confirmed",
         {{"alert#0", PineAction::Sell}},
         Direction::Long,
         Err{"closeNotConfirmed"},
         "pineFlipCloseFailed|closeNotConfirmed",
         Direction::Short,
         0,
         1},
        {"close only, nothing held",
         {{"alert#1", PineAction::Close}},
         std::nullopt,
         {},
         "pineNothingToClose",
         std::nullopt,
         0,
         0},
        {"close only, a short held",
         {{"alert#1", PineAction::Close}},
         Direction::Short,
         {},
         "closed",
         std::nullopt,
         0,
         1},
        {"close only, the position already gone",
         {{"alert#1", PineAction::Close}},
         Direction::Short,
         Err{"positionNotFound"},
         "positionNotFound",
         std::nullopt,
         0,
         1},
        {"buy and sell together",
         {{"alert#0", PineAction::Buy}, {"alert#1", PineAction::Sell}},
         std::nullopt,
         {},
         "pineConflict",
         std::nullopt,
         0,
         0},
        {"ignored and unknown ids",
         {{"alert#0", PineAction::Ignore}},
         std::nullopt,
         {},
         "",
         {},
         0,
         0},
    };
    for (const auto& c : cases) {
        // The empty TestBody makes the abstract gtest class usable as a local object, outside
        // gtest's own set-up.
        struct Bench : PhaseTest {
            void TestBody() override {}
        } t;
        t.set_script(
            script("alertcondition(close > 150, \"Up\")\n"
                   "alertcondition(close > 150, \"Down\")\n"));
        // Both alerts fire on the 200 close. An alert without an entry in this map has no action,
        // so a case naming only alert#0 also checks that alert#1 is ignored.
        t.settings().triggers = c.triggers;
        t.add_bars("BTCUSDT", kBoundary, 400, 200);
        if (c.held) t.bots.positions.push_back(t.trading.position("held", "BTCUSDT", *c.held));
        t.trading.close_answer = c.close_answer;
        t.tick();
        auto rs = t.results();
        EXPECT_EQ(t.trading.opens(), c.opens) << c.name;
        EXPECT_EQ(t.trading.closed().size(), c.closes) << c.name;
        if (c.outcome.empty()) {
            EXPECT_TRUE(rs.empty()) << c.name;  // nothing to act on: no row
            continue;
        }
        // A wrong row count ends the whole table here, since rs[0] could not be read; the EXPECT
        // checks let later cases run.
        ASSERT_EQ(rs.size(), 1u) << c.name;
        EXPECT_EQ(rs[0].outcome, c.outcome) << c.name;
        EXPECT_EQ(rs[0].side, c.side) << c.name;
    }
}

TEST_F(PhaseTest, LiveOpenSendsItsLine) {
    bots.config->mode = TradeMode::Live;
    bots.config->live = true;
    add_bars("BTCUSDT", kBoundary, 400, 200);
    tick();
    ASSERT_EQ(lines.lines.size(), 1u);
    const auto& [text, category, live] = lines.lines[0];
    EXPECT_EQ(text, "Pine LIVE open: buy BTCUSDT 0.24937655860349128 at 200.5 (Trend)");
    EXPECT_EQ(category, "botError");
    EXPECT_TRUE(live);
}

TEST_F(PhaseTest, KillSwitchTodayStopsRunsButNotPendingSettlement) {
    add_bars("BTCUSDT", kBoundary, 400, 200);
    // The trip is stored as the start of its day in milliseconds. The boundary is itself a UTC
    // midnight, so the remainder is 0 and the trip falls on the current day.
    bots.tripped = kBoundary - kBoundary % 86'400'000;
    tick();
    EXPECT_EQ(kline_requests(), 0u);
    EXPECT_EQ(trading.ages().size(), 0u);      // nothing pending yet
    bots.tripped = bots.tripped - 86'400'000;  // yesterday's
    tick();
    // With the trip a day back, the same bar, now 9 s old and still fresh, is run and opens its
    // position.
    EXPECT_EQ(trading.opens(), 1u);
}
