// The alert bots' entries as the app wires them, against the fake Binance
// and the fake product web service: a paper alert goes through the engine's
// planning into the bot manager's book; a live alert or Pine trigger sends a
// real order with its stop and take-profit, and one whose outcome is unknown
// is settled later by the link's pending loop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "bot/engine/inflight.h"
#include "bot/engine/resolver.h"
#include "exchange/providers/binance_requests.h"
#include "exchange/ticket_store.h"
#include "fakes/full_disk.h"
#include "lib/setup.h"
#include "lib/tv_app.h"
#include "tvlink/loop.h"

namespace vorlo {
namespace {

using namespace std::chrono_literals;
using bot::model::BotConfig;
using bot::model::BotKind;

class TvLinkWiring : public ::testing::Test, public TvApp {
  protected:
    TvLinkWiring() {
        auto in = sign_in();
        EXPECT_TRUE(in.ok()) << in.error();
    }
    bot::engine::AlertOutcome alert(const std::string& event_id, double size = 20) {
        const bot::engine::TradeRequest request{.kind = BotKind::TradingView,
                                                .symbol = "BTCUSDT",
                                                .notional_usdt = size,
                                                .take_profit = 67'000,
                                                .stop_loss = 64'000};
        const bot::engine::LevelPair levels{bot::model::Level::price(67'000),
                                            bot::model::Level::price(64'000)};
        return state.tv_link.bots().open_entry(BotKind::TradingView, request, levels, event_id);
    }
    // The refusal's code; "opened" for an opened entry.
    static std::string code_of(const bot::engine::AlertOutcome& out) {
        if (auto* refused = std::get_if<bot::engine::AlertRefused>(&out)) return refused->code;
        return "opened";
    }
    // Entries are refused while BTC's regime is unknown; the app's poller
    // reads it from the fake service shortly after start.
    void wait_for_btc_regime() {
        for (int i = 0; i < 600 && state.bots.btc_regime() == 2; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_NE(state.bots.btc_regime(), 2) << "BTC regime never read";
    }
    size_t tv_positions() {
        size_t n = 0;
        for (const auto& p : state.bots.positions_snapshot())
            n += p.bot_kind == BotKind::TradingView;
        return n;
    }
};

TEST_F(TvLinkWiring, APaperAlertOpensOncePerEventAndAStoppedBotRefuses) {
    EXPECT_EQ(code_of(alert("evt-1")), "tvBotRequired");
    ASSERT_TRUE(save_tv_bot().ok());
    EXPECT_EQ(code_of(alert("evt-1")), "tvBotStopped");
    EXPECT_EQ(tv_positions(), 0u);

    ASSERT_TRUE(state.bots.start(BotKind::TradingView).ok());
    wait_for_btc_regime();
    const auto out = alert("evt-1");
    const auto* opened = std::get_if<bot::engine::AlertOpened>(&out);
    ASSERT_TRUE(opened) << code_of(out);
    EXPECT_EQ(opened->position.signal_id,
              bot::engine::entry_signal_id(BotKind::TradingView, "evt-1"));
    EXPECT_EQ(opened->position.signal_id.rfind("manual-tv-", 0), 0u);
    EXPECT_FALSE(opened->position.live);
    EXPECT_EQ(tv_positions(), 1u);

    // A retried alert has the same signal id; the book keeps one position.
    EXPECT_EQ(code_of(alert("evt-1")), "tvAlreadyOpen");
    EXPECT_EQ(tv_positions(), 1u);
    const auto skips = state.bots.skips_newest_first();
    ASSERT_FALSE(skips.empty());
    EXPECT_EQ(skips.front().reason, "tvAlertOpened");

    // The link's own close goes to the same book.
    auto closed = state.tv_link.bots().close_position_as(opened->position.signal_id, "manual",
                                                         BotKind::TradingView);
    EXPECT_TRUE(closed.ok()) << closed.error();
    EXPECT_EQ(tv_positions(), 0u);

    state.bots.stop(BotKind::TradingView);
    EXPECT_EQ(code_of(alert("evt-2")), "tvBotStopped");
}

// A bot armed for live trading with a verified key in the vault, calm BTC.
class LiveAlerts : public TvLinkWiring {
  protected:
    LiveAlerts() {
        auto live = go_live();
        EXPECT_TRUE(live.ok()) << live.error();
    }
    void arm_tv() {
        auto armed = TvApp::arm_tv();
        ASSERT_TRUE(armed.ok()) << armed.error();
    }
    std::optional<bot::model::OpenPosition> held(BotKind kind) {
        for (const auto& p : state.bots.positions_snapshot())
            if (p.bot_kind == kind) return p;
        return std::nullopt;
    }
    bool journal_empty() { return !bot::engine::inflight_file::exists(*state.data_dir.path()); }
    // The live open's checks, as the fake sees them: stop and take-profit
    // resting, the position held and booked as live.
    void expect_protected(const bot::model::OpenPosition& p, double stop, double target) {
        EXPECT_TRUE(p.live);
        EXPECT_DOUBLE_EQ(p.entry, 65'000);
        EXPECT_NEAR(p.qty, 0.001, 1e-12);
        EXPECT_NEAR(p.notional_usdt, 65, 1e-9);
        EXPECT_TRUE(p.entry_order_id && p.stop_algo_id && p.tp_algo_id);
        EXPECT_FALSE(p.unprotected);
        EXPECT_NEAR(p.sl, stop, 1e-6);
        EXPECT_NEAR(p.tp, target, 1e-6);
        EXPECT_NEAR(binance.position_amt("BTCUSDT"), 0.001, 1e-12);
        const std::vector<std::pair<std::string, double>> want{{"STOP_MARKET", stop},
                                                               {"TAKE_PROFIT_MARKET", target}};
        EXPECT_EQ(binance.resting_algos("BTCUSDT"), want);
        EXPECT_TRUE(journal_empty());
    }
    // The link running as start-up starts it, receiving and executing alerts.
    void start_link() {
        service.set_webhook_url("https://hooks.fake.test/tv/0");
        state.tv_link.load();
        state.tv_link.tv.with([](tvlink::Inner& in) {
            in.stored.receive = true;
            in.stored.execute = true;
        });
        state.tv_link.start(state.runtime);
        for (int i = 0; i < 3'000 && service.open_streams() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_GT(service.open_streams(), 0u) << "the alert loop opened no stream";
    }
    // A buy of 100 USDT of BTCUSDT through the service's stream, as TradingView
    // sends it; the outcome of its result once it is recorded.
    std::string streamed_buy(const std::string& id, const std::string& passphrase = "open sesame") {
        const std::string event = service.post_alert(
            R"({"action":"buy","symbol":"BINANCE:BTCUSDT.P","price":65000,"size_usdt":100,)"
            R"("tp_pct":2,"sl_pct":1,"passphrase":")" +
            passphrase + R"(","id":")" + id + R"("})");
        std::optional<std::string> outcome;
        for (int i = 0; i < 6'000 && !outcome; ++i) {
            outcome = state.tv_link.tv.with([&](tvlink::Inner& in) -> std::optional<std::string> {
                const tvlink::AlertResult* r = in.stored.result_for(event);
                if (!r) return std::nullopt;
                return r->outcome;
            });
            if (!outcome) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return outcome.value_or("no result");
    }
    // An alert's live entry whose order fills but whose answer, and every
    // read after it, is lost: the entry is left pending under event `id`.
    void open_unconfirmed(tvlink::LinkEnv& link, const std::string& id) {
        binance.lose_next_reply("POST", "/fapi/v1/order");
        // The entry looks its client id up once before its order; the
        // lookups after the lost order fail.
        for (int i = 0; i < 3; ++i)
            binance.refuse_after("GET", "/fapi/v1/order", i == 0 ? 1 : 0, 503, "");
        // The entry reads the account once before its order; the reads after
        // the lost order (before each lookup and after the last) fail.
        for (int i = 0; i < 4; ++i)
            binance.refuse_after("GET", "/fapi/v2/account", i == 0 ? 1 : 0, 503, "");
        const tvlink::api::Event event{.received_at = system_clock().now_ms(), .id = id};
        const tvlink::tasks::AlertPlan plan{
            .symbol = "BTCUSDT",
            .price = 65'000,
            .size_usdt = 100,
            .tp = bot::model::Level{bot::model::Level::Kind::Price, 67'000},
            .sl = bot::model::Level{bot::model::Level::Kind::Price, 64'000}};
        tvlink::AlertResult result;
        result.event_id = event.id;
        const auto config = *state.bots.config_for(BotKind::TradingView);
        ASSERT_EQ(
            tvlink::tasks::open_entry(link, config, plan, event, signal::Direction::Long, result),
            std::optional<std::string>("livePending|liveOrderUnconfirmed"));
        result.outcome = "livePending|liveOrderUnconfirmed";
        state.tv_link.tv.with([&](tvlink::Inner& in) { in.stored.record(result); });
    }
};

TEST_F(LiveAlerts, ALiveAlertOpensOneProtectedPosition) {
    arm_tv();
    const uint32_t pilots = state.bots.pilot_left(BotKind::TradingView);
    const auto out = alert("evt-live", 100);
    const auto* opened = std::get_if<bot::engine::AlertOpened>(&out);
    ASSERT_TRUE(opened) << code_of(out);
    EXPECT_NEAR(opened->planned_qty, 100.0 / 65'000, 1e-9);
    auto p = held(BotKind::TradingView);
    ASSERT_TRUE(p);
    EXPECT_EQ(*p, opened->position);
    EXPECT_EQ(p->signal_id, bot::engine::entry_signal_id(BotKind::TradingView, "evt-live"));
    expect_protected(*p, 64'000, 67'000);
    EXPECT_EQ(binance.opening_client_ids(), std::vector<std::string>{binance::entry_client_id(
                                                p->signal_id, state.exchange.tickets().part())});
    EXPECT_EQ(state.bots.pilot_left(BotKind::TradingView), pilots - 1);
    const auto skips = state.bots.skips_newest_first();
    ASSERT_FALSE(skips.empty());
    EXPECT_EQ(skips.front().reason, "tvAlertOpened");
    EXPECT_EQ(skips.front().detail, std::optional<std::string>("live"));
}

// The market rules read once at start-up: the first live alert after it
// asks for neither the symbol list nor the symbol's rules, and its own
// reads go out side by side (its two prices; its account checks), held by
// the exchange until the other of each pair has come in.
TEST_F(LiveAlerts, TheFirstLiveAlertAfterStartFindsTheMarketRules) {
    arm_tv();
    preload_markets(state);
    EXPECT_EQ(binance.http().count("GET", "/fapi/v1/exchangeInfo"), 1u);
    start_link();
    auto& ex = binance.http();
    ex.clear_requests();
    ex.hold_next_until("GET", "/api/v3/ticker/price", "GET", "/fapi/v1/ticker/price", 30s);
    ex.hold_next_until("GET", "/fapi/v2/account", "GET", "/fapi/v1/openAlgoOrders", 30s);

    EXPECT_EQ(streamed_buy("first"), "opened");
    EXPECT_EQ(ex.count("GET", "/fapi/v1/exchangeInfo"), 0u);
    EXPECT_EQ(ex.holds_ended(), 2u);
    EXPECT_EQ(ex.holds_met(), 2u);
    auto p = held(BotKind::TradingView);
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->live);
    EXPECT_EQ(binance.opening_client_ids().size(), 1u);
}

// An alert whose passphrase takes a derivation (the first after a start or
// an unlock) has it derived beside its entry's reads: the account read
// reaches the exchange while the derivation runs (which waits here for it,
// up to a limit). A wrong passphrase is refused as before, with nothing
// sent, journaled or remembered as seen: the same alert with the right one
// then opens.
TEST_F(LiveAlerts, ThePassphraseIsDerivedWhileTheEntrysReadsGoOut) {
    arm_tv();
    preload_markets(state);
    start_link();
    auto& ex = binance.http();
    std::atomic<int> derivations{0}, reads_meanwhile{0};
    state.tv_link.tv.passphrases.use_full_check(
        [&](const bot::model::TvSettings& tv, const std::optional<std::string>& given) {
            ++derivations;
            if (ex.wait_requests("GET", "/fapi/v2/account", 1, 30s)) ++reads_meanwhile;
            return bot::engine::tv_passphrase::check(tv, given);
        });
    ex.clear_requests();
    EXPECT_EQ(streamed_buy("derived", "not the words"), "tvPassphraseWrong");
    EXPECT_EQ(derivations, 1);
    EXPECT_EQ(reads_meanwhile, 1);
    for (const auto& r : ex.requests()) EXPECT_EQ(r.method, "GET") << r.path;
    EXPECT_TRUE(binance.order_ids().empty());
    EXPECT_TRUE(journal_empty());
    EXPECT_FALSE(held(BotKind::TradingView));

    ex.clear_requests();
    EXPECT_EQ(streamed_buy("derived"), "opened");
    EXPECT_EQ(derivations, 2);
    EXPECT_EQ(reads_meanwhile, 2);
    EXPECT_EQ(binance.opening_client_ids().size(), 1u);
}

// A preload that failed changes nothing: the first alert reads the symbol
// list, which brings the rules, beside its prices, and opens.
TEST_F(LiveAlerts, AFailedPreloadLeavesTheFirstAlertReadingWhatItNeeds) {
    arm_tv();
    binance.refuse_next("GET", "/fapi/v1/exchangeInfo", 503, "");
    preload_markets(state);
    start_link();
    auto& ex = binance.http();
    ex.clear_requests();
    ex.hold_next_until("GET", "/fapi/v1/exchangeInfo", "GET", "/fapi/v1/ticker/price", 30s);

    EXPECT_EQ(streamed_buy("after-failed"), "opened");
    const auto info = ex.requests("GET", "/fapi/v1/exchangeInfo");
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0].param("symbol"), "");
    EXPECT_EQ(ex.holds_met(), 1u);
    EXPECT_EQ(binance.opening_client_ids().size(), 1u);
}

// Unlocking the vault loads the market rules in the background too; an
// alert that comes while that read runs waits for it, and reads it not again.
TEST_F(LiveAlerts, UnlockingTheVaultLoadsTheMarketRules) {
    arm_tv();
    state.vault.lock();
    start_link();
    auto& ex = binance.http();
    ex.clear_requests();
    auto unlocked = state.commands.call("vault_unlock", {{"password", "vault-pass-1"}});
    ASSERT_TRUE(unlocked.ok()) << unlocked.error();
    for (int i = 0; i < 3'000 && ex.count("GET", "/fapi/v1/exchangeInfo") == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(ex.count("GET", "/fapi/v1/exchangeInfo"), 1u);
    EXPECT_EQ(streamed_buy("after-unlock"), "opened");
    EXPECT_EQ(ex.count("GET", "/fapi/v1/exchangeInfo"), 1u);
}

TEST_F(LiveAlerts, ALiveBotThatCannotTradeRefusesBeforeAnyOrder) {
    arm_tv();
    const BotConfig armed = *state.bots.config_for(BotKind::TradingView);
    struct Case {
        const char* name;
        std::function<void(BotConfig&)> change;
        std::string code;
    };
    const std::vector<Case> cases{
        {"not armed", [](BotConfig& c) { c.live = false; }, "liveArmRequired"},
        {"terms changed", [](BotConfig& c) { c.tv->budget_usdt = 80; }, "liveTermsChanged|80.00"},
        {"no passphrase", [](BotConfig& c) { c.tv->passphrase_hash.reset(); },
         "tvLiveNeedsPassphrase"},
    };
    for (const auto& c : cases) {
        BotConfig changed = armed;
        c.change(changed);
        ASSERT_TRUE(state.bots.store_config(changed).ok());
        EXPECT_EQ(code_of(alert("evt-" + std::string(c.name), 100)), c.code) << c.name;
    }
    ASSERT_TRUE(state.bots.store_config(armed).ok());
    state.vault.lock();  // as the idle lock does, whatever runs live
    EXPECT_EQ(code_of(alert("evt-locked", 100)), "liveVaultLocked");

    EXPECT_TRUE(binance.order_ids().empty());
    EXPECT_FALSE(held(BotKind::TradingView));
    EXPECT_TRUE(journal_empty());
}

// With every write of the store failing, an alert of a bot still armed
// sends nothing, since its entry could not be recorded (no buy and flatten);
// "live off" acts at once, the next alert is refused before any order, and
// once the disk has room the engine's pass writes it, so a start finds the
// bot off.
TEST_F(LiveAlerts, OnAFullDiskNoEntryGoesOutAndLiveOffActsAtOnceAndLasts) {
    // As the start-up does: the entries this install sends are kept in the store.
    exchange::keep_tickets_in_store(state.exchange.tickets(), state.store, state.data_dir);
    arm_tv();
    fakes::FullDisk disk(state.store, tmp.path());
    disk.fill();
    EXPECT_EQ(code_of(alert("evt-full", 100)), "liveInflightWriteFailed");
    EXPECT_TRUE(binance.order_ids().empty());
    EXPECT_TRUE(binance.resting_algos("BTCUSDT").empty());
    EXPECT_TRUE(journal_empty());

    auto off = state.commands.call(
        "bot_set_live", {{"kind", "tradingview"}, {"enabled", false}, {"confirmation", ""}});
    ASSERT_TRUE(off.ok()) << off.error();
    EXPECT_EQ((*off)["tradingview"]["live"], false);
    EXPECT_EQ(code_of(alert("evt-off", 100)), "tvBotStopped");
    EXPECT_TRUE(binance.order_ids().empty());
    EXPECT_FALSE(held(BotKind::TradingView));

    disk.make_room();
    state.engine.tick();
    EXPECT_FALSE(state.bots.has_unsaved());
    bot::BotManager again(bot::BotEnv{.store = state.store, .data_dir = state.data_dir});
    again.restore();
    const auto restored = again.config_for(BotKind::TradingView);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->mode, bot::model::TradeMode::Paper);
    EXPECT_FALSE(again.running_config(BotKind::TradingView));
}

TEST_F(LiveAlerts, AnOrderOfUnknownOutcomeIsLeftPendingAndAdoptedByThePendingLoop) {
    arm_tv();
    tvlink::MembershipSession session{state.membership};
    tvlink::LinkEnv link{state.tv_link.tv,     session, state.store, state.data_dir, system_clock(),
                         state.tv_link.bots(), shell};
    ASSERT_NO_FATAL_FAILURE(open_unconfirmed(link, "evt-lost"));
    EXPECT_FALSE(held(BotKind::TradingView));
    EXPECT_FALSE(journal_empty());
    ASSERT_EQ(state.tv_link.tv.with([](tvlink::Inner& in) { return in.stored.pending.size(); }),
              1u);

    tvlink::tasks::resolve_pending_all(link);
    auto p = held(BotKind::TradingView);
    ASSERT_TRUE(p);
    expect_protected(*p, 64'000, 67'000);
    state.tv_link.tv.with([&](tvlink::Inner& in) {
        EXPECT_TRUE(in.stored.pending.empty());
        const tvlink::AlertResult* r = in.stored.result_for("evt-lost");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->outcome, "opened");
        EXPECT_EQ(r->avg_fill, std::optional<double>(65'000));
    });
}

// The in-flight resolver adopts the fill of an order whose answer was lost,
// and the position is closed before the link's pending loop asks: the loop
// reports the fill, but neither books it again nor protects it again.
TEST_F(LiveAlerts, AFillTheResolverAdoptedIsNotAdoptedAgainByThePendingLoop) {
    arm_tv();
    tvlink::MembershipSession session{state.membership};
    tvlink::LinkEnv link{state.tv_link.tv,     session, state.store, state.data_dir, system_clock(),
                         state.tv_link.bots(), shell};
    ASSERT_NO_FATAL_FAILURE(open_unconfirmed(link, "evt-twice"));

    bot::engine::ResolverEnv resolver{state.engine.journal(), state.engine.live(),
                                      state.engine_desk, state.engine.book()};
    bot::engine::resolve_records(resolver);
    auto adopted = held(BotKind::TradingView);
    ASSERT_TRUE(adopted);
    const uint32_t pilots = state.bots.pilot_left(BotKind::TradingView);
    state.engine.closer().close_now(adopted->signal_id, BotKind::TradingView, "manual");
    ASSERT_FALSE(held(BotKind::TradingView));
    ASSERT_NEAR(binance.position_amt("BTCUSDT"), 0, 1e-12);

    tvlink::tasks::resolve_pending_all(link);
    EXPECT_FALSE(held(BotKind::TradingView));
    EXPECT_TRUE(binance.resting_algos("BTCUSDT").empty());
    EXPECT_NEAR(binance.position_amt("BTCUSDT"), 0, 1e-12);
    EXPECT_EQ(state.bots.pilot_left(BotKind::TradingView), pilots);
    state.tv_link.tv.with([&](tvlink::Inner& in) {
        EXPECT_TRUE(in.stored.pending.empty());
        const tvlink::AlertResult* r = in.stored.result_for("evt-twice");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->outcome, "opened");
        EXPECT_EQ(r->avg_fill, std::optional<double>(65'000));
    });
}

// A live entry goes out before the cursor past its alert is stored. After a
// restart the alert is still not acted on again: the link notes at load the
// entries the book holds and those the journal holds (outcome unknown), and
// lists the alert with what its entry came to.
TEST_F(LiveAlerts, AfterARestartAnAlertWhoseEntryIsOnRecordIsNotActedOnAgain) {
    arm_tv();
    tvlink::MembershipSession session{state.membership};
    tvlink::LinkEnv link{state.tv_link.tv,     session, state.store, state.data_dir, system_clock(),
                         state.tv_link.bots(), shell};
    const auto body = [](const std::string& id) {
        return R"({"action":"buy","symbol":"BINANCE:BTCUSDT.P","price":65000,"size_usdt":100,)"
               R"("tp_pct":2,"sl_pct":1,"passphrase":"open sesame","id":")" +
               id + R"("})";
    };
    const auto restart_and_replay = [&](const std::string& id) {
        state.tv_link.load();  // what a restart reads back: no cursor past the event
        state.tv_link.tv.with([&](tvlink::Inner& in) {
            EXPECT_FALSE(in.stored.seen_event(id));
            in.stored.receive = true;
            in.stored.execute = true;
            in.server_clock =
                tvlink::ServerClock{uint64_t(system_clock().now_ms()), system_clock().mono_ms()};
        });
        tvlink::tasks::handle(link,
                              {.received_at = system_clock().now_ms(), .id = id, .body = body(id)});
    };
    const auto result_for = [&](const std::string& id) {
        return state.tv_link.tv.with([&](tvlink::Inner& in) {
            const tvlink::AlertResult* r = in.stored.result_for(id);
            return r ? std::optional(r->outcome) : std::nullopt;
        });
    };

    // Booked: the position is in the store.
    ASSERT_EQ(code_of(alert("601", 100)), "opened");
    restart_and_replay("601");
    EXPECT_EQ(result_for("601"), std::optional<std::string>("opened"));
    EXPECT_EQ(binance.opening_client_ids().size(), 1u);
    auto booked = held(BotKind::TradingView);
    ASSERT_TRUE(booked);
    state.engine.closer().close_now(booked->signal_id, BotKind::TradingView, "manual");
    ASSERT_FALSE(held(BotKind::TradingView));

    // Sent, its outcome unknown: the journal keeps its record.
    ASSERT_NO_FATAL_FAILURE(open_unconfirmed(link, "602"));
    ASSERT_FALSE(journal_empty());
    restart_and_replay("602");
    EXPECT_EQ(result_for("602"), std::optional<std::string>("livePending"));
    EXPECT_EQ(binance.opening_client_ids().size(), 2u);

    // Any other event is handled.
    restart_and_replay("603");
    EXPECT_TRUE(result_for("603"));
}

// The alert's position closes after the restart that skipped it, or before
// any restart: a later start within the alert's staleness still finds it
// handled, by the cursor stored at the skip or by the closed trade, and
// lists it once, as opened.
TEST_F(LiveAlerts, AnAlertWhosePositionClosedIsNotActedOnAfterALaterRestart) {
    arm_tv();
    tvlink::MembershipSession session{state.membership};
    tvlink::LinkEnv link{state.tv_link.tv,     session, state.store, state.data_dir, system_clock(),
                         state.tv_link.bots(), shell};
    const auto body = [](const std::string& id) {
        return R"({"action":"buy","symbol":"BTCUSDT","price":65000,"size_usdt":100,)"
               R"("tp_pct":2,"sl_pct":1,"passphrase":"open sesame","id":")" +
               id + R"("})";
    };
    const auto restart_and_replay = [&](const std::string& id) {
        state.tv_link.load();
        state.tv_link.tv.with([](tvlink::Inner& in) {
            in.stored.receive = true;
            in.stored.execute = true;
            in.stored.seen.clear();  // the duplicate memory is not what holds it back
            in.server_clock =
                tvlink::ServerClock{uint64_t(system_clock().now_ms()), system_clock().mono_ms()};
        });
        tvlink::tasks::handle(link,
                              {.received_at = system_clock().now_ms(), .id = id, .body = body(id)});
    };
    const auto close_held = [&] {
        auto booked = held(BotKind::TradingView);
        ASSERT_TRUE(booked);
        state.engine.closer().close_now(booked->signal_id, BotKind::TradingView, "manual");
        ASSERT_FALSE(held(BotKind::TradingView));
    };
    struct Case {
        const char* name;
        const char* id;
        bool restart_before_close;
    };
    for (const Case c : {Case{"skipped, then closed", "701", true},
                         Case{"closed before any restart", "702", false}}) {
        SCOPED_TRACE(c.name);
        const size_t entries = binance.opening_client_ids().size();
        // Opened, and the app stopped before the cursor past it was saved.
        ASSERT_EQ(code_of(alert(c.id, 100)), "opened");
        if (c.restart_before_close) {
            restart_and_replay(c.id);
            EXPECT_EQ(binance.opening_client_ids().size(), entries + 1);
        }
        ASSERT_NO_FATAL_FAILURE(close_held());
        state.tv_link.tv.with([](tvlink::Inner& in) { in.stored.cursor.reset(); });
        if (c.restart_before_close) {
            // What the skip stored is what the next start reads.
            state.tv_link.load();
            EXPECT_EQ(state.tv_link.tv.with([](tvlink::Inner& in) { return in.stored.cursor; }),
                      std::optional<std::string>(c.id));
            state.tv_link.tv.with([](tvlink::Inner& in) { in.stored.cursor.reset(); });
            ASSERT_TRUE(tvlink::tasks::save(state.tv_link.tv, state.store, state.data_dir).ok());
        }
        restart_and_replay(c.id);
        EXPECT_EQ(binance.opening_client_ids().size(), entries + 1);
        EXPECT_FALSE(held(BotKind::TradingView));
        const auto listed = state.tv_link.tv.with([&](tvlink::Inner& in) {
            std::vector<std::string> out;
            for (const auto& r : in.stored.results)
                if (r.event_id == c.id) out.push_back(r.outcome);
            return out;
        });
        EXPECT_EQ(listed, std::vector<std::string>{"opened"});
    }
}

TEST_F(LiveAlerts, ALivePineTriggerOpensOneProtectedPosition) {
    auto c = BotConfig::new_default(BotKind::Pine, "binance");
    auto& pine = *c.pine;
    pine.name = "Trend";
    pine.script = "//@version=6\nindicator(\"T\")\nalertcondition(close > 0, \"Up\")\n";
    pine.symbols = {"BTCUSDT"};
    pine.triggers = {{"alert#0", bot::model::PineAction::Buy}};
    pine.budget_usdt = 100;
    pine.max_size_usdt = 100;
    c.symbols = pine.symbols;
    auto saved = bot::commands::apply_config(state.bots, c, false);
    ASSERT_TRUE(saved.ok()) << saved.error();
    auto armed = arm(BotKind::Pine);
    ASSERT_TRUE(armed.ok()) << armed.error();

    const bot::engine::TradeRequest request{.kind = BotKind::Pine,
                                            .symbol = "BTCUSDT",
                                            .notional_usdt = 100,
                                            .take_profit = 65'000 * 1.04,
                                            .stop_loss = 65'000 * 0.98,
                                            .mode = bot::model::TradeMode::Live};
    const bot::engine::LevelPair levels{bot::model::Level::pct(4), bot::model::Level::pct(2)};
    const std::string key = "pine:h:BTCUSDT:1700003600000";
    auto out = state.pine_trading.open_entry(BotKind::Pine, request, levels, key);
    auto* opened = std::get_if<bot::engine::AlertOpened>(&out);
    ASSERT_TRUE(opened) << std::get<bot::engine::AlertRefused>(out).code;
    auto p = held(BotKind::Pine);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->signal_id, bot::engine::entry_signal_id(BotKind::Pine, key));
    expect_protected(*p, 63'700, 67'600);
    EXPECT_EQ(state.bots.skips_newest_first().front().reason, "pineOpened");
}

}  // namespace
}  // namespace vorlo
