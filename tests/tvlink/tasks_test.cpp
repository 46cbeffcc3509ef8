#include "tvlink/tasks.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <future>
#include <set>
#include <thread>

#include "bot/engine/tv_trade.h"
#include "bot/engine/user_commands.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_service.h"
#include "fakes/temp_dir.h"
#include "membership/manager.h"
#include "platform/keychain.h"
#include "tvlink/loop.h"
#include "tvlink/membership_session.h"
#include "tvlink/test_bots.h"

using namespace vorlo;
using namespace vorlo::tvlink;
using bot::model::TradeMode;
using test::TestBots;

namespace {

constexpr uint64_t kServerNow = 1'800'000'000'000;
const std::string kBuy =
    R"({"action":"buy","symbol":"BINANCE:BTCUSDT.P","price":100,"tp_pct":2,"sl_pct":1})";
const std::string kSettings = std::string(fakes::FakeService::kWebhook) + "/settings";

class AlertTasks : public ::testing::Test {
  protected:
    void SetUp() override {
        service.add_account({.email = "u@example.com", .password = "pw"});
        ASSERT_TRUE(membership.login("u@example.com", SecretString("pw")).ok());
        tv.with([&](Inner& in) {
            in.stored.receive = true;
            in.stored.execute = true;
            in.stored.linked_at = 0;  // before any event here
            in.server_clock = ServerClock{kServerNow, clock.mono_ms()};
        });
    }
    static api::Event ev(std::string id, std::string body, bool test = false) {
        return api::Event{kServerNow - 1000, std::move(id), std::move(body), test, false};
    }
    std::vector<AlertResult> results() {
        return tv.with([](Inner& in) { return in.stored.results; });
    }
    AlertResult handled(const std::string& body, std::string id = "1") {
        tasks::handle(env, ev(id, body));
        auto r = results();
        EXPECT_FALSE(r.empty());
        return r.empty() ? AlertResult{} : r.front();
    }
    static std::string live_hash() {
        static const std::string h = *bot::engine::tv_passphrase::hash("open sesame");
        return h;
    }
    // The alert loop over this link, each event handled as the app does.
    LoopEnv loop_env() {
        return LoopEnv{.tv = tv,
                       .session = session,
                       .store = store,
                       .data_dir = data,
                       .clock = clock,
                       .handle = [this](const api::Event& e) { tasks::handle(env, e); },
                       .live_bot_running = [] { return false; }};
    }
    static BotConfig live_bot() {
        BotConfig c = TestBots::tv_bot(TradeMode::Live);
        c.tv->passphrase_hash = live_hash();
        return c;
    }

    fakes::FakeService service;
    MemorySecretStore secrets;
    membership::MembershipManager membership{
        {.secrets = secrets, .base = service.base_url(), .service = "vorlo-test"}};
    MembershipSession session{membership};
    fakes::TempDir dir;
    DataDir data{dir.path()};
    fakes::FakeClock clock;
    store::StoreManager store{clock};
    TvManager tv;
    TestBots bots;
    RecordingEvents events;
    LinkEnv env{tv, session, store, data, clock, bots, events};
};

}  // namespace

TEST_F(AlertTasks, PaperAlertOpensOnePositionAndARepeatIsRefusedAsADuplicate) {
    bots.add_tv_bot();
    AlertResult r = handled(kBuy, "7");
    EXPECT_EQ(r.outcome, "opened");
    EXPECT_EQ(r.symbol, "BTCUSDT");
    EXPECT_EQ(r.action, "buy");
    EXPECT_EQ(r.position_id, "manual-tv-7");
    EXPECT_EQ(r.filled_qty, 0.5);
    EXPECT_EQ(r.avg_fill, 100);
    EXPECT_EQ(r.slippage_pct, 0);
    EXPECT_EQ(r.latency_ms, 1000u);
    EXPECT_EQ(r.bot_name, "TradingView");
    EXPECT_EQ(r.mode, "paper");
    ASSERT_EQ(bots.entries.size(), 1u);
    EXPECT_DOUBLE_EQ(bots.entries[0].take_profit, 102);
    EXPECT_DOUBLE_EQ(bots.entries[0].stop_loss, 99);
    EXPECT_EQ(bots.entries[0].notional_usdt, 50);
    EXPECT_EQ(bots.positions.size(), 1u);
    EXPECT_TRUE(bots.lines.empty());  // paper opens send no line
    ASSERT_EQ(events.events().size(), 1u);
    EXPECT_EQ(events.events()[0].first, "tvlink:result");
    EXPECT_EQ(events.events()[0].second, Json("7"));

    // Stored: cursor, result and the day's open.
    Stored saved = load_stored(store, data, clock);
    EXPECT_EQ(saved.cursor, "7");
    ASSERT_EQ(saved.results.size(), 1u);
    EXPECT_EQ(saved.opens_today(uint64_t(clock.now_ms())), 1u);

    // The same body under a new event id is a duplicate; the same event again is nothing.
    r = handled(kBuy, "8");
    EXPECT_EQ(r.outcome, "tvDuplicate");
    ASSERT_EQ(bots.lines.size(), 1u);
    EXPECT_EQ(bots.lines[0].first,
              "TradingView alert not executed: buy BTCUSDT futures (TradingView) · tvDuplicate");
    tasks::handle(env, ev("8", kBuy));
    tasks::handle(env, ev("3", kBuy));  // below the cursor
    EXPECT_EQ(results().size(), 2u);
    EXPECT_EQ(events.events().size(), 2u);
    EXPECT_EQ(bots.positions.size(), 1u);
}

TEST_F(AlertTasks, OutcomesOfTheAlertRoad) {
    const auto short_btc = TestBots::position(BotKind::TradingView, "BTCUSDT", Direction::Short);
    const auto long_btc = TestBots::position(BotKind::TradingView, "BTCUSDT", Direction::Long);
    const auto pine_eth = TestBots::position(BotKind::Pine, "ETHUSDT", Direction::Long);
    struct Row {
        const char* name;
        std::string body;
        std::optional<BotConfig> bot;
        bool running;
        std::vector<OpenPosition> held;
        std::string outcome;
        size_t closes;
    };
    const std::string pass = R"(,"passphrase":" open sesame ")";
    const std::vector<Row> rows = {
        {"no bot", kBuy, std::nullopt, false, {}, "tvBotRequired", 0},
        {"stopped buy", kBuy, TestBots::tv_bot(), false, {}, "tvBotStopped", 0},
        {"stopped close",
         R"({"action":"close","symbol":"BTCUSDT"})",
         TestBots::tv_bot(),
         false,
         {long_btc},
         "closed",
         1},
        {"already open", kBuy, TestBots::tv_bot(), true, {long_btc}, "tvAlreadyOpen", 0},
        {"flip",
         R"({"action":"buy","symbol":"BTCUSDT","market_position":"long","price":100,"tp_pct":2,"sl_pct":1})",
         TestBots::tv_bot(),
         true,
         {short_btc},
         "flipped",
         1},
        {"close not own",
         R"({"action":"close","symbol":"ETHUSDT"})",
         TestBots::tv_bot(),
         true,
         {pine_eth},
         "tvCloseNotOwn|pine",
         0},
        {"unlisted",
         R"({"action":"buy","symbol":"XRPUSDT","tp_pct":2,"sl_pct":1})",
         TestBots::tv_bot(),
         true,
         {},
         "tradeSymbolNotListed",
         0},
        {"live without passphrase",
         kBuy,
         TestBots::tv_bot(TradeMode::Live),
         true,
         {},
         "tvLiveNeedsPassphrase",
         0},
        {"wrong passphrase",
         R"({"action":"buy","symbol":"BTCUSDT","tp_pct":2,"sl_pct":1,"passphrase":"nope"})",
         live_bot(),
         true,
         {},
         "tvPassphraseWrong",
         0},
        {"spot on a live bot",
         R"({"action":"buy","bot":"spot","symbol":"BTCUSDT","tp_pct":2,"sl_pct":1)" + pass + "}",
         live_bot(),
         true,
         {},
         "tvSpotPaperOnly",
         0},
        {"spot without a spot bot",
         R"({"action":"buy","bot":"spot","symbol":"BTCUSDT","tp_pct":2,"sl_pct":1})",
         TestBots::tv_bot(),
         true,
         {},
         "botNotConfigured",
         0},
    };
    int n = 0;
    for (const auto& row : rows) {
        bots = TestBots{};
        tv.with([](Inner& in) { in.stored.seen.clear(); });  // each row on its own
        if (row.bot) bots.add_tv_bot(*row.bot, row.running);
        bots.positions = row.held;
        AlertResult r = handled(row.body, std::to_string(++n));
        EXPECT_EQ(r.outcome, row.outcome) << row.name;
        EXPECT_EQ(bots.closes.size(), row.closes) << row.name;
    }
}

TEST_F(AlertTasks, TickerMultiplierScalesPriceAndPriceLevels) {
    bots.add_tv_bot();
    bots.prices["1000PEPEUSDT"] = 0.01;
    AlertResult r =
        handled(R"({"action":"buy","symbol":"PEPEUSDT","price":0.00001,"tp":0.000011,"sl_pct":1})");
    EXPECT_EQ(r.outcome, "opened");
    EXPECT_EQ(r.symbol, "1000PEPEUSDT");
    EXPECT_DOUBLE_EQ(*r.alert_price, 0.01);
    ASSERT_EQ(bots.entries.size(), 1u);
    EXPECT_DOUBLE_EQ(bots.entries[0].take_profit, 0.011);
    EXPECT_DOUBLE_EQ(bots.entries[0].stop_loss, 0.0099);
}

TEST_F(AlertTasks, EntryChecksInOrder) {
    struct Row {
        const char* name;
        std::string body;
        std::function<void(TestBots&)> setup;
        std::string outcome;
    };
    auto live = [](TestBots& b) { b.add_tv_bot(live_bot()); };
    const std::string pass = R"(,"passphrase":"open sesame")";
    const std::vector<Row> rows = {
        {"price moved", kBuy, [](TestBots& b) { b.prices["BTCUSDT"] = 101.25; },
         "tvPriceMoved|1.25%"},
        {"move at the guard passes", kBuy, [](TestBots& b) { b.prices["BTCUSDT"] = 100.5; },
         "opened"},
        {"price required",
         R"({"action":"buy","symbol":"BTCUSDT","tp_pct":2,"sl_pct":1})",
         {},
         "tvPriceRequired"},
        {"no price", kBuy, [](TestBots& b) { b.prices.erase("BTCUSDT"); }, "priceUnavailable"},
        {"no symbol list: the symbol as sent", kBuy, [](TestBots& b) { b.listed.clear(); },
         "opened"},
        {"below the minimum",
         R"({"action":"buy","symbol":"BTCUSDT","price":100,"size_usdt":4.99,"tp_pct":2,"sl_pct":1})",
         [](TestBots& b) {
             b.rules = QtyRules{0.001, 0.001, 5};
         },
         "tvBelowSymbolMinimum|BTCUSDT|5.00|4.99|50.00"},
        {"size above max",
         R"({"action":"buy","symbol":"BTCUSDT","price":100,"size_usdt":60,"tp_pct":2,"sl_pct":1})",
         {},
         "tvSizeAboveMax|50.00"},
        {"held by another kind (live)",
         R"({"action":"buy","symbol":"BTCUSDT","price":100,"tp_pct":2,"sl_pct":1)" + pass + "}",
         [&](TestBots& b) {
             live(b);
             b.positions.push_back(
                 TestBots::position(BotKind::Futures, "btcusdt", Direction::Long));
         },
         "tvSymbolHeldBy|futures"},
        {"held by a strategy (live)",
         R"({"action":"buy","symbol":"BTCUSDT","price":100,"tp_pct":2,"sl_pct":1)" + pass + "}",
         [&](TestBots& b) {
             live(b);
             b.strategy_owns = true;
         },
         "tvSymbolHeldBy|strategy"},
        {"settings missing", kBuy, [](TestBots& b) { b.configs[BotKind::TradingView].tv.reset(); },
         "tvSettingsMissing"},
    };
    int n = 0;
    for (const auto& row : rows) {
        bots = TestBots{};
        bots.add_tv_bot();
        if (row.setup) row.setup(bots);
        tv.with([](Inner& in) { in.stored.seen.clear(); });
        AlertResult r = handled(row.body, std::to_string(++n));
        EXPECT_EQ(r.outcome, row.outcome) << row.name;
    }
}

int count_commit(void* n) {
    ++*static_cast<int*>(n);
    return 0;
}

// The cursor past an alert is stored before the alert is acted on, so that
// a restart skips it; a live entry alone goes on before that commit, its
// in-flight record being written before its order. The cursor is stored
// with the result either way.
TEST_F(AlertTasks, OnlyALiveEntryActsBeforeItsCursorIsStored) {
    int commits = 0;
    ASSERT_TRUE(store
                    .with_connection(dir.path(),
                                     [&](store::Db& db) -> Status {
                                         sqlite3_commit_hook(db.handle(), count_commit, &commits);
                                         return {};
                                     })
                    .ok());
    const std::string pass = R"(,"passphrase":"open sesame")";
    struct Row {
        const char* name;
        std::function<void(TestBots&)> setup;
        std::string body;
        std::string outcome;
        int commits_before;
    };
    const std::vector<Row> rows = {
        {"live entry", [](TestBots& b) { b.add_tv_bot(live_bot()); },
         R"({"action":"buy","symbol":"BTCUSDT","price":100,"tp_pct":2,"sl_pct":1)" + pass + "}",
         "opened", 0},
        {"paper entry", [](TestBots& b) { b.add_tv_bot(); }, kBuy, "opened", 1},
        {"live close",
         [](TestBots& b) {
             b.add_tv_bot(live_bot());
             auto p = TestBots::position(BotKind::TradingView, "BTCUSDT", Direction::Long);
             p.live = true;
             b.positions.push_back(p);
         },
         R"({"action":"close","symbol":"BTCUSDT")" + pass + "}", "closed", 1},
        {"live flip",
         [](TestBots& b) {
             b.add_tv_bot(live_bot());
             auto p = TestBots::position(BotKind::TradingView, "BTCUSDT", Direction::Short);
             p.live = true;
             b.positions.push_back(p);
         },
         R"({"action":"buy","symbol":"BTCUSDT","market_position":"long","price":100,)"
         R"("tp_pct":2,"sl_pct":1)" +
             pass + "}",
         "flipped", 1},
    };
    int n = 100;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        bots = TestBots{};
        row.setup(bots);
        std::optional<int> at_act;
        bots.on_act = [&] {
            if (!at_act) at_act = commits;
        };
        tv.with([](Inner& in) { in.stored.seen.clear(); });
        commits = 0;
        const std::string id = std::to_string(++n);
        AlertResult r = handled(row.body, id);
        EXPECT_EQ(r.outcome, row.outcome);
        ASSERT_TRUE(at_act);
        EXPECT_EQ(*at_act, row.commits_before);
        EXPECT_EQ(commits, row.commits_before + 1);
        EXPECT_EQ(load_stored(store, data, clock).cursor, std::optional<std::string>(id));
    }
}

// When the cursor cannot be stored, nothing acts on the alert but a live
// entry, whose in-flight record stands in for it; refusals keep their codes.
TEST_F(AlertTasks, AnAlertWhoseCursorCannotBeStoredIsActedOnOnlyByALiveEntry) {
    const DataDir broken{Result<std::filesystem::path>(Err{"dataDirUnavailable"})};
    LinkEnv unsaved{tv, session, store, broken, clock, bots, events};
    const std::string pass = R"(,"passphrase":"open sesame")";
    const std::string live_buy =
        R"({"action":"buy","symbol":"BTCUSDT","price":100,"tp_pct":2,"sl_pct":1)" + pass + "}";
    struct Row {
        const char* name;
        std::function<void(TestBots&)> setup;
        std::string body;
        std::string outcome;
        bool acted;
    };
    const std::vector<Row> rows = {
        {"paper entry", [](TestBots& b) { b.add_tv_bot(); }, kBuy, "tvCursorSaveFailed", false},
        {"paper close",
         [](TestBots& b) {
             b.add_tv_bot();
             b.positions.push_back(
                 TestBots::position(BotKind::TradingView, "BTCUSDT", Direction::Long));
         },
         R"({"action":"close","symbol":"BTCUSDT"})", "tvCursorSaveFailed", false},
        {"spot entry", [](TestBots& b) { b.add_tv_bot(); },
         R"({"action":"buy","symbol":"BTCUSDT","bot":"spot","tp_pct":2,"sl_pct":1})",
         "tvCursorSaveFailed", false},
        {"wrong passphrase", [](TestBots& b) { b.add_tv_bot(live_bot()); }, kBuy,
         "tvPassphraseWrong", false},
        {"live entry", [](TestBots& b) { b.add_tv_bot(live_bot()); }, live_buy, "opened", true},
    };
    int n = 200;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        bots = TestBots{};
        row.setup(bots);
        if (std::string(row.name) == "spot entry")
            bots.configs[BotKind::Spot] = BotConfig::new_default(BotKind::Spot, "binance");
        bool acted = false;
        bots.on_act = [&] { acted = true; };
        tv.with([](Inner& in) { in.stored.seen.clear(); });
        const std::string id = std::to_string(++n);
        tasks::handle(unsaved, ev(id, row.body));
        const auto r = results();
        ASSERT_FALSE(r.empty());
        EXPECT_EQ(r.front().event_id, id);
        EXPECT_EQ(r.front().outcome, row.outcome);
        EXPECT_EQ(acted, row.acted);
    }
}

// After a restart, an event whose live entry the journal, the book or the
// trades held at load is not acted on again, though its cursor was never
// stored: it is listed with what its entry came to, booked or closed as
// opened, still in flight as pending and followed up by the pending loop.
TEST_F(AlertTasks, AnEventWhoseEntryIsOnRecordIsListedWithItsOutcomeNotActedOn) {
    bots.add_tv_bot(live_bot());
    const uint64_t now = uint64_t(clock.now_ms());
    const auto sig = [](const char* id) {
        return bot::engine::entry_signal_id(BotKind::TradingView, id);
    };
    OpenPosition booked =
        TestBots::position(BotKind::TradingView, "BTCUSDT", signal::Direction::Long, sig("301"));
    booked.entry = 100.5;
    bots.positions = {booked};
    bot::engine::InflightEntry flying;
    flying.planned =
        TestBots::position(BotKind::TradingView, "ETHUSDT", signal::Direction::Long, sig("303"));
    flying.planned.opened_at = now;
    flying.levels = bot::engine::LevelPair{Level::pct(2), Level::pct(1)};
    flying.at_ms = now;
    tv.with([&](Inner& in) {
        in.on_record.start_ms = now;
        in.on_record.entries = {
            {sig("301"), EntryOnRecord{.opened_at = now, .symbol = "BTCUSDT"}},
            {sig("302"), EntryOnRecord{.opened_at = now, .symbol = "ETHUSDT", .entry = 101}},
            {sig("303"), EntryOnRecord{.opened_at = now, .symbol = "ETHUSDT", .inflight = flying}},
        };
    });
    const std::string body =
        R"({"action":"buy","symbol":"BTCUSDT","price":100,"tp_pct":2,"sl_pct":1,"passphrase":"open sesame"})";
    for (const char* id : {"301", "302", "303"}) tasks::handle(env, ev(id, body));
    EXPECT_TRUE(bots.entries.empty());
    EXPECT_EQ(events.events().size(), 3u);
    EXPECT_TRUE(bots.lines.empty());
    const auto r = results();
    ASSERT_EQ(r.size(), 3u);
    struct Want {
        const char* id;
        const char* outcome;
        const char* symbol;
        std::optional<double> avg_fill;
    };
    for (const Want w :
         {Want{"303", "livePending", "ETHUSDT", std::nullopt},
          Want{"302", "opened", "ETHUSDT", 101.0}, Want{"301", "opened", "BTCUSDT", 100.5}}) {
        SCOPED_TRACE(w.id);
        const AlertResult* got = nullptr;
        for (const auto& x : r)
            if (x.event_id == w.id) got = &x;
        ASSERT_TRUE(got);
        EXPECT_EQ(got->outcome, w.outcome);
        EXPECT_EQ(got->symbol, std::optional<std::string>(w.symbol));
        EXPECT_EQ(got->position_id, std::optional<std::string>(sig(w.id)));
        EXPECT_EQ(got->avg_fill, w.avg_fill);
        EXPECT_EQ(got->action, std::optional<std::string>("buy"));
        EXPECT_EQ(got->mode, std::optional<std::string>("live"));
    }
    // The cursor past them and their results are stored at once.
    const Stored saved = load_stored(store, data, clock);
    EXPECT_EQ(saved.cursor, std::optional<std::string>("303"));
    EXPECT_EQ(saved.results.size(), 3u);
    auto pending = tv.with([](Inner& in) { return in.stored.pending; });
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].event_id, "303");
    EXPECT_EQ(pending[0].tp, Level::pct(2));
    EXPECT_EQ(pending[0].planned, flying.planned);

    bots.late_fills.push_back({LateFill::Kind::Opened, 102, 0.5});
    tasks::resolve_pending_all(env);
    EXPECT_EQ(results().front().outcome, "opened");
    EXPECT_EQ(results().front().avg_fill, 102);

    AlertResult next = handled(
        R"({"action":"buy","symbol":"ETHUSDT","price":100,"tp_pct":2,"sl_pct":1,"passphrase":"open sesame"})",
        "304");
    EXPECT_EQ(next.outcome, "opened");
    EXPECT_EQ(bots.entries.size(), 1u);
}

// Only the entries whose alerts may still come again are read and kept: an
// alert is acted on only within the bot's staleness limit of its receipt,
// and its entry opened after it. An entry older than that (and the slack)
// is not read; one is dropped once the clock leaves it behind; a limit
// raised since reads the store again as far as it reaches.
TEST_F(AlertTasks, OnlyEntriesWithinTheStalenessWindowAreReadAndKept) {
    BotConfig c = live_bot();
    c.tv->stale_s = 30;
    bots.add_tv_bot(c);
    const uint64_t now = uint64_t(clock.now_ms());
    const uint64_t reach = 30'000 + kRecordSlackMs;
    const auto trade = [&](std::string id, std::string kind, uint64_t opened_at) {
        store::TradeRecord t;
        t.signal_id = std::move(id);
        t.bot_kind = std::move(kind);
        t.symbol = "BTCUSDT";
        t.entry = 100;
        t.exit = 101;
        t.exit_reason = "tp";
        t.opened_at = opened_at;
        t.closed_at = opened_at + 1;
        ASSERT_TRUE(store.settle_close(dir.path(), t, t.signal_id, t.bot_kind).ok());
    };
    trade("manual-tv-old", "tradingview", now - reach - 1);
    trade("manual-tv-new", "tradingview", now - reach);
    trade("manual-pine-new", "pine", now);
    const auto held = [&] {
        std::set<std::string> out;
        tv.with([&](Inner& in) {
            for (const auto& [id, e] : in.on_record.entries) out.insert(id);
        });
        return out;
    };
    RecordWindow read = entries_on_record(store, data, {}, now, record_window_from(now, 30'000));
    tv.with([&](Inner& in) { in.on_record = std::move(read); });
    EXPECT_EQ(held(), std::set<std::string>{"manual-tv-new"});

    tasks::keep_record_window(env, 30'000);
    EXPECT_EQ(held(), std::set<std::string>{"manual-tv-new"});
    clock.advance(1);
    tasks::keep_record_window(env, 30'000);
    EXPECT_TRUE(held().empty());

    tasks::keep_record_window(env, 120'000);
    EXPECT_EQ(held(), (std::set<std::string>{"manual-tv-old", "manual-tv-new"}));
    // Past the longest limit nothing of the run before is kept.
    clock.advance(120'000 + kRecordSlackMs);
    tasks::keep_record_window(env, 120'000);
    EXPECT_TRUE(held().empty());
}

TEST_F(AlertTasks, UnconfirmedLiveOrderIsFollowedUpByThePendingLoop) {
    bots.add_tv_bot(live_bot());
    bots.live_answer =
        bot::engine::AlertRefused{.code = "liveOrderUnconfirmed", .unconfirmed = true};
    const std::string body =
        R"({"action":"buy","symbol":"BTCUSDT","price":100,"tp_pct":2,"sl_pct":1,"passphrase":"open sesame"})";
    AlertResult r = handled(body, "41");
    EXPECT_EQ(r.outcome, "livePending|liveOrderUnconfirmed");
    EXPECT_EQ(r.position_id, "manual-tv-41");
    EXPECT_EQ(r.requested_qty, 0.5);
    auto pending = tv.with([](Inner& in) { return in.stored.pending; });
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].event_id, "41");
    EXPECT_EQ(pending[0].tp, Level::pct(2));
    EXPECT_EQ(pending[0].sent_at, uint64_t(clock.now_ms()));
    EXPECT_EQ(tv.with([&](Inner& in) { return in.stored.opens_today(clock.now_ms()); }), 1u);
    EXPECT_EQ(bots.lines.size(), 1u);  // the provisional outcome is a refusal line

    // Still unknown: stays, nothing saved or told.
    clock.advance(5000);
    tasks::resolve_pending_all(env);
    EXPECT_EQ(bots.resolve_ages, std::vector<uint64_t>{5000});
    EXPECT_EQ(events.events().size(), 1u);
    EXPECT_EQ(tv.with([](Inner& in) { return in.stored.pending.size(); }), 1u);

    bots.late_fills.push_back({LateFill::Kind::Opened, 101, 0.5});
    tasks::resolve_pending_all(env);
    r = results().front();
    EXPECT_EQ(r.outcome, "opened");
    EXPECT_EQ(r.avg_fill, 101);
    EXPECT_DOUBLE_EQ(*r.slippage_pct, 1);
    EXPECT_EQ(r.latency_ms, 6000u);
    EXPECT_EQ(tv.with([](Inner& in) { return in.stored.pending.size(); }), 0u);
    ASSERT_EQ(events.events().size(), 2u);
    EXPECT_EQ(events.events()[1].second, Json("41"));
    ASSERT_EQ(bots.lines.size(), 2u);
    EXPECT_EQ(bots.lines[1], std::make_pair(std::string("TradingView LIVE open: buy BTCUSDT 0.5 at "
                                                        "101 (TradingView)"),
                                            true));
    EXPECT_TRUE(load_stored(store, data, clock).pending.empty());
}

TEST_F(AlertTasks, PendingEntriesGiveUpAfterAnHourOrFail) {
    struct Row {
        uint64_t age;
        LateFill fill;
        std::optional<std::string> outcome;  // none: still pending
    };
    const std::vector<Row> rows = {
        {3'599'999, {}, std::nullopt},
        {3'600'000, {}, "liveOrderUnconfirmed"},
        {10, {LateFill::Kind::Failed}, "liveOrderFailed"},
    };
    for (const auto& row : rows) {
        bots = TestBots{};
        bots.late_fills.push_back(row.fill);
        const uint64_t now = uint64_t(clock.now_ms());
        tv.with([&](Inner& in) {
            in.stored = Stored{};
            AlertResult r;
            r.event_id = "9";
            r.outcome = "livePending|liveOrderUnconfirmed";
            r.mode = "live";
            in.stored.record(r);
            PendingEntry pe;
            pe.event_id = "9";
            pe.sent_at = now - row.age;
            in.stored.pending.push_back(pe);
        });
        const size_t before = events.events().size();
        tasks::resolve_pending_all(env);
        auto s = tv.stored_copy();
        if (!row.outcome) {
            EXPECT_EQ(s.pending.size(), 1u);
            EXPECT_EQ(events.events().size(), before);
            EXPECT_TRUE(bots.lines.empty());
            continue;
        }
        EXPECT_TRUE(s.pending.empty());
        EXPECT_EQ(s.results.front().outcome, *row.outcome);
        EXPECT_EQ(events.events().size(), before + 1);
        ASSERT_EQ(bots.lines.size(), 1u);
        EXPECT_EQ(bots.lines[0].first,
                  "TradingView alert not executed: unreadable message · " + *row.outcome);
    }
    // Nothing pending: no request, no save, no event.
    bots = TestBots{};
    tv.with([](Inner& in) { in.stored = Stored{}; });
    const size_t before = events.events().size();
    tasks::resolve_pending_all(env);
    EXPECT_TRUE(bots.resolve_ages.empty());
    EXPECT_EQ(events.events().size(), before);
}

TEST_F(AlertTasks, ExecutionOffRecordsReceivedAndTestsSendNoLine) {
    tv.with([](Inner& in) { in.stored.execute = false; });
    bots.add_tv_bot();
    EXPECT_EQ(handled(kBuy, "1").outcome, "received");
    tv.with([](Inner& in) { in.stored.execute = true; });
    tasks::handle(env, ev("2", R"({"action":"buy"})", true));
    EXPECT_EQ(results().front().outcome, "tvTestOnly");
    EXPECT_TRUE(results().front().test);
    EXPECT_EQ(handled(R"({"action":"buy","symbol":"BTCUSDT","test":true})", "3").outcome,
              "tvTestOnly");
    EXPECT_TRUE(results().front().test);
    EXPECT_TRUE(bots.lines.empty());
    EXPECT_TRUE(bots.entries.empty());
}

// The service's test delivery ("Send test alert") on a live bot with room
// for the entry: listed as a test with what it names, and no order.
TEST_F(AlertTasks, ATestDeliveryOnALiveBotPlacesNoOrder) {
    bots.add_tv_bot(live_bot());
    const std::string body =
        R"({"action":"buy","symbol":"BTCUSDT","price":100,"tp_pct":2,"sl_pct":1,"passphrase":"open sesame"})";
    tasks::handle(env, ev("7", body, true));
    const auto r = results();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r.front().outcome, "tvTestOnly");
    EXPECT_TRUE(r.front().test);
    EXPECT_EQ(r.front().symbol, std::optional<std::string>("BTCUSDT"));
    EXPECT_EQ(r.front().action, std::optional<std::string>("buy"));
    EXPECT_TRUE(bots.entries.empty());
    EXPECT_TRUE(bots.lines.empty());
    // The same body delivered for real still opens.
    EXPECT_EQ(handled(body, "8").outcome, "opened");
    EXPECT_EQ(bots.entries.size(), 1u);
}

TEST_F(AlertTasks, FingerprintLeavesThePassphraseOut) {
    const std::string a = R"({"action":"buy","symbol":"BTCUSDT","passphrase":"one"})";
    const std::string b = R"({"action":"buy","symbol":"BTCUSDT","passphrase":"two"})";
    const std::string c = R"({"action":"sell","symbol":"BTCUSDT","passphrase":"one"})";
    EXPECT_EQ(tasks::fingerprint(a), tasks::fingerprint(b));
    EXPECT_NE(tasks::fingerprint(a), tasks::fingerprint(c));
    EXPECT_EQ(tasks::fingerprint(a).size(), 16u);
    const std::string nested_a =
        R"({"alert_message":"{\"action\":\"buy\",\"passphrase\":\"one\"}"})";
    const std::string nested_b =
        R"({"alert_message":"{\"action\":\"buy\",\"passphrase\":\"xyz\"}"})";
    EXPECT_EQ(tasks::fingerprint(nested_a), tasks::fingerprint(nested_b));
    // Without the passphrase, the hash of the body alone.
    EXPECT_EQ(tasks::fingerprint(a), tasks::fingerprint(R"({"action":"buy","symbol":"BTCUSDT"})"));
}

TEST_F(AlertTasks, TextOfAnUntrustedAlertIsCappedAndClean) {
    bots.add_tv_bot(live_bot());
    const std::string longsym = std::string(300, 'A') + "USDT";
    // Refused by the reader, and refused by the passphrase: neither keeps the full text.
    for (const std::string& body :
         {R"({"action":"buy","symbol":"BTC\u0007)" + std::string(200, 'x') + R"("})",
          R"({"action":"buy","symbol":")" + longsym +
              R"(","tp_pct":2,"sl_pct":1,"passphrase":"bad"})"}) {
        tv.with([](Inner& in) { in.stored.seen.clear(); });
        tasks::handle(env, ev(std::to_string(results().size() + 1), body));
        const AlertResult r = results().front();
        ASSERT_TRUE(r.symbol);
        EXPECT_LE(r.symbol->size(), 32u) << r.outcome;
        EXPECT_EQ(r.symbol->find('\a'), std::string::npos);
        ASSERT_FALSE(bots.lines.empty());
        EXPECT_LT(bots.lines.back().first.size(), 120u);
    }
    EXPECT_EQ(results().front().outcome, "tvPassphraseWrong");
    EXPECT_TRUE(tv.with([](Inner& in) { return in.stored.seen.empty(); }));
}

TEST_F(AlertTasks, LinesAndNotices) {
    AlertResult r;
    EXPECT_EQ(tasks::refusal_line(r), "TradingView alert not executed: unreadable message · ");
    r.action = "buy";
    r.symbol = "BTCUSDT";
    r.bot_name = "Momentum";
    r.outcome = "tvDuplicate";
    EXPECT_EQ(tasks::refusal_line(r),
              "TradingView alert not executed: buy BTCUSDT (Momentum) · tvDuplicate");
    AlertResult open;
    open.action = "buy";
    open.symbol = "ETHUSDT";
    open.filled_qty = 0.25;
    open.avg_fill = 3012.5;
    EXPECT_EQ(tasks::live_open_line(open),
              "TradingView LIVE open: buy ETHUSDT 0.25 at 3012.5 (TradingView)");
    EXPECT_EQ(tasks::live_open_line(AlertResult{}),
              "TradingView LIVE open: ? ? ? at ? (TradingView)");

    struct Row {
        std::string outcome;
        std::optional<std::string> mode;
        bool test;
        bool line;
    };
    for (const auto& row : std::vector<Row>{{"opened", "live", false, true},
                                            {"flipped", "paper", false, false},
                                            {"closed", "live", false, false},
                                            {"received", std::nullopt, false, false},
                                            {"tvExpired", "paper", false, true},
                                            {"tvExpired", "live", true, false}}) {
        bots = TestBots{};
        AlertResult x;
        x.outcome = row.outcome;
        x.mode = row.mode;
        x.test = row.test;
        tasks::notify(env, x);
        EXPECT_EQ(bots.lines.size(), row.line ? 1u : 0u) << row.outcome;
        if (row.line) {
            EXPECT_EQ(bots.lines[0].second, row.mode == "live");
        }
    }

    AlertResult spot;
    spot.bot = "spot";
    tasks::attribute(spot, TestBots::tv_bot());
    EXPECT_FALSE(spot.bot_name);
    AlertResult plain;
    auto cfg = TestBots::tv_bot(TradeMode::Live);
    cfg.tv.reset();
    tasks::attribute(plain, cfg);
    EXPECT_EQ(plain.bot_name, "TradingView");
    EXPECT_EQ(plain.mode, "live");
}

TEST_F(AlertTasks, OfflineNoticeIsSwitchedOnOnlyForALiveBot) {
    service.set_webhook_url("https://hooks.fake.test/tv/1");
    service.set_webhook_settings(false, 120, "linked");
    bots.add_tv_bot(TestBots::tv_bot(TradeMode::Paper));
    tasks::ensure_offline_notice(env);
    EXPECT_EQ(service.count("GET", kSettings), 0u);

    bots.add_tv_bot(live_bot());
    tv.with([](Inner& in) { in.stored.notify_touched = true; });
    tasks::ensure_offline_notice(env);
    EXPECT_EQ(service.count("GET", kSettings), 0u);

    tv.with([](Inner& in) { in.stored.notify_touched = false; });
    service.set_webhook_settings(false, 120, "not_linked");
    tasks::ensure_offline_notice(env);
    EXPECT_EQ(service.count("GET", kSettings), 1u);
    EXPECT_EQ(service.count("PATCH", kSettings), 0u);

    service.set_webhook_settings(false, 120, "linked");
    tasks::ensure_offline_notice(env);
    EXPECT_EQ(service.count("PATCH", kSettings), 1u);
    auto reqs = service.http().requests("PATCH", kSettings);
    EXPECT_EQ(reqs[0].body, R"({"notify_offline":true})");
    EXPECT_FALSE(tv.with([](Inner& in) { return in.stored.notify_touched; }));
}

TEST_F(AlertTasks, PaperAlertThroughTheEventStreamEndToEnd) {
    bots.add_tv_bot();
    service.set_webhook_url("https://hooks.fake.test/tv/1");
    service.set_service_now(kServerNow);
    service.set_stream_chunk_bytes(7);
    LoopEnv loop = loop_env();
    tasks::AlertLoop state;
    std::stop_source stop;
    auto step = std::async(std::launch::async,
                           [&] { return tasks::alert_step(loop, state, stop.get_token()); });
    auto results_now = [&] { return results().size(); };
    auto wait_for = [&](size_t n) {
        for (int i = 0; i < 6000 && results_now() < n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return results_now() >= n;
    };

    service.post_alert(kBuy);
    ASSERT_TRUE(wait_for(1));
    service.post_alert(kBuy);  // TradingView firing the same alert twice
    ASSERT_TRUE(wait_for(2));
    service.end_streams();
    step.get();

    const auto r = results();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1].outcome, "opened");
    EXPECT_EQ(r[1].event_id, "1");
    EXPECT_EQ(r[0].outcome, "tvDuplicate");
    EXPECT_EQ(bots.entries.size(), 1u);
    ASSERT_EQ(bots.positions.size(), 1u);
    EXPECT_EQ(bots.positions[0].symbol, "BTCUSDT");
    EXPECT_EQ(load_stored(store, data, clock).cursor, "2");
    EXPECT_EQ(events.events().size(), 2u);
}

// An alert read just before the user signed out opens nothing and says
// so; a close of the bot's own position still goes, as it lowers the risk.
TEST_F(AlertTasks, AnAlertHandledAfterSignOutOpensNothingAndSaysWhy) {
    bots.add_tv_bot();
    bots.positions.push_back(
        TestBots::position(BotKind::TradingView, "ETHUSDT", Direction::Long, "held"));
    membership.logout();
    const AlertResult r = handled(kBuy, "1");
    EXPECT_EQ(r.outcome, "tvSignedOut");
    EXPECT_TRUE(bots.entries.empty());
    const AlertResult closed = handled(R"({"action":"close","symbol":"ETHUSDT"})", "2");
    EXPECT_EQ(closed.outcome, "closed");
    EXPECT_EQ(bots.closes, std::vector<std::string>{"held"});
}

// A data folder whose link an earlier version switched on before it began:
// on an account whose recent alert another install already traded, its
// first read takes where the feed ends (one read, however long the feed) as
// the link's start and reads on from there, so what the service held then
// is never read, traded or sent to a chat. An alert posted after is traded.
TEST_F(AlertTasks, AFreshFolderTradesNoAlertDeliveredBeforeItsLinkBegan) {
    bots.add_tv_bot();
    tv.with([](Inner& in) { in.stored.linked_at.reset(); });
    service.set_webhook_url("https://hooks.fake.test/tv/1");
    service.set_service_now(kServerNow);
    const std::string before = service.add_event(kBuy, kServerNow - 5'000);
    LoopEnv loop = loop_env();
    tasks::AlertLoop state;
    std::stop_source stop;
    auto wait_for = [](auto pred) {
        for (int i = 0; i < 6000 && !pred(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return pred();
    };
    auto step = std::async(std::launch::async,
                           [&] { return tasks::alert_step(loop, state, stop.get_token()); });
    const bool open = wait_for([&] { return service.open_streams() == 1; });
    std::string after;
    if (open) {
        after = service.post_alert(kBuy);
        wait_for([&] { return !results().empty(); });
    }
    stop.request_stop();  // the step ends however the stream went
    step.get();
    ASSERT_TRUE(open);
    const std::string kEvents = std::string(fakes::FakeService::kWebhook) + "/events";
    EXPECT_EQ(service.count("GET", fakes::FakeService::kFeedHead), 1u);
    EXPECT_EQ(service.count("GET", kEvents), 0u);
    const auto streams = service.http().requests("GET", kEvents + "/stream");
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].param("after"), before);
    const auto r = results();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].event_id, after);
    EXPECT_EQ(r[0].outcome, "opened");
    EXPECT_EQ(bots.entries.size(), 1u);
    EXPECT_TRUE(bots.lines.empty());
    EXPECT_EQ(load_stored(store, data, clock).linked_after, before);
}
