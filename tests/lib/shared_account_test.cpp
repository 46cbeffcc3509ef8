// Two installs of the app, each with a data folder of its own, trading one
// Binance account with one key. The same alert reaches both and both
// entries fill (Binance takes a client id again once its order is no longer
// open, and whatever ids they write, both may check the account before
// either order is carried out). Each install's position is what its own
// entry filled; the account holds the other's beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>

#include "bot/engine/reconcile_pass.h"
#include "fakes/fake_clock.h"
#include "lib/tv_app.h"

namespace vorlo {
namespace {

using namespace std::chrono_literals;
using bot::model::BotKind;

class Install : public TvApp {
  public:
    explicit Install(fakes::FakeBinance& account) : TvApp(account) {}

    Status begin() {
        if (auto st = sign_in(); !st) return st;
        if (auto st = go_live(); !st) return st;
        return arm_tv();
    }
    bot::engine::AlertOutcome alert(const std::string& event_id) {
        const bot::engine::TradeRequest request{.kind = BotKind::TradingView,
                                                .symbol = "BTCUSDT",
                                                .notional_usdt = 100,
                                                .take_profit = 67'000,
                                                .stop_loss = 64'000};
        const bot::engine::LevelPair levels{bot::model::Level::price(67'000),
                                            bot::model::Level::price(64'000)};
        return state.tv_link.bots().open_entry(BotKind::TradingView, request, levels, event_id);
    }
    std::optional<bot::model::OpenPosition> held() {
        for (const auto& p : state.bots.positions_snapshot())
            if (p.bot_kind == BotKind::TradingView) return p;
        return std::nullopt;
    }
    bool noted(std::string_view code) const {
        const auto skips = state.bots.skips_newest_first();
        return std::any_of(skips.begin(), skips.end(),
                           [&](const auto& s) { return s.reason == code; });
    }
    std::vector<store::TradeRecord> trades() {
        auto rows = state.store.list_trades(*state.data_dir.path(), 10);
        return rows.ok() ? *rows : std::vector<store::TradeRecord>{};
    }
    // The engine's venue pass, as its tick runs it once the positions are
    // a minute old (nothing of an entry still placing their orders).
    void reconcile_a_minute_on() {
        fakes::FakeClock later{system_clock().now_ms() + 61'000};
        bot::engine::LiveEnv& live = state.engine.live();
        bot::engine::LiveEnv at{live.exchange,  live.desk,       live.sleeper,   later,
                                live.leftovers, live.started_ms, live.look_again};
        bot::engine::ReconcileEnv env{state.engine.journal(), at, state.engine_desk,
                                      state.engine.book()};
        std::vector<bot::model::OpenPosition> open;
        for (const auto& p : state.bots.positions_snapshot())
            if (p.live) open.push_back(p);
        (void)bot::engine::reconcile_venue(env, "binance", open);
    }
};

// Both entries of one alert filled: neither install takes the other's share
// for its own or for a sign that its own position closed. Binance keeps one
// close-position stop a side, so the first install's stop protects both
// shares and the second's stands beside it, nothing cancelled; each reports
// what the account holds beyond its share. When that stop fires it closes
// the whole account: each install books its own share from the fill that
// closed it, and no close at a price never traded.
TEST(SharedAccount, TheDoublePositionKeepsItsStopAndEachBooksOnlyWhatFilled) {
    fakes::FakeBinance account;
    account.add_symbol(fakes::FakeSymbol{.symbol = "BTCUSDT"});
    account.set_mark("BTCUSDT", 65'000);
    account.limit_closing_orders(true);
    Install first(account), second(account);
    ASSERT_TRUE(first.begin().ok());
    ASSERT_TRUE(second.begin().ok());

    // The first install's order waits at the venue while the second install
    // checks the account and enters.
    account.hold_next_order("BTCUSDT");
    auto first_out = std::async(std::launch::async, [&] { return first.alert("evt-both"); });
    // However this ends, the held order goes before the entry is awaited.
    struct Release {
        fakes::FakeBinance& account;
        ~Release() { account.release_held_order(); }
    } release{account};
    ASSERT_TRUE(account.wait_order_held(30s)) << "the first install's entry never went out";
    const auto second_out = second.alert("evt-both");
    account.release_held_order();
    ASSERT_EQ(first_out.wait_for(60s), std::future_status::ready);
    const auto first_result = first_out.get();
    ASSERT_TRUE(std::holds_alternative<bot::engine::AlertOpened>(first_result));
    ASSERT_TRUE(std::holds_alternative<bot::engine::AlertOpened>(second_out));

    const auto a = first.held();
    const auto b = second.held();
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(a->live && b->live);
    EXPECT_NE(a->entry_order_id, b->entry_order_id);
    EXPECT_NEAR(account.position_amt("BTCUSDT"), a->qty + b->qty, 1e-12);
    // The second's own stop and take-profit rest; the first, refused a second
    // close-position stop, is protected by it, not left bare or flattened.
    ASSERT_TRUE(b->stop_algo_id);
    EXPECT_FALSE(b->unprotected);
    EXPECT_FALSE(a->unprotected);
    const std::vector<std::pair<std::string, double>> resting{{"STOP_MARKET", 64'000},
                                                              {"TAKE_PROFIT_MARKET", 67'000}};
    EXPECT_EQ(account.resting_algos("BTCUSDT"), resting);
    EXPECT_TRUE(first.noted("untrackedExchangePosition"));

    // A minute on, each install's pass sees the account hold more than its
    // share: reported, nothing cancelled, placed over or closed.
    const size_t orders = account.http().count("POST", "/fapi/v1/order");
    for (Install* i : {&first, &second}) i->reconcile_a_minute_on();
    EXPECT_TRUE(second.noted("untrackedExchangePosition"));
    EXPECT_EQ(account.resting_algos("BTCUSDT"), resting);
    EXPECT_EQ(account.http().count("POST", "/fapi/v1/order"), orders);
    EXPECT_NEAR(account.position_amt("BTCUSDT"), a->qty + b->qty, 1e-12);
    for (Install* i : {&first, &second}) {
        EXPECT_TRUE(i->held());
        EXPECT_TRUE(i->trades().empty());
    }

    // The stop fires and closes the account's whole position.
    account.set_mark("BTCUSDT", 64'000);
    ASSERT_TRUE(account.trigger_algo(*b->stop_algo_id));
    for (Install* i : {&first, &second}) i->reconcile_a_minute_on();
    const auto a_trades = first.trades();
    const auto b_trades = second.trades();
    ASSERT_EQ(a_trades.size(), 1u);
    ASSERT_EQ(b_trades.size(), 1u);
    EXPECT_EQ(b_trades[0].exit_reason, "sl");
    EXPECT_EQ(a_trades[0].exit_reason, "exchangeClosed");
    for (const auto* t : {&a_trades[0], &b_trades[0]}) {
        EXPECT_DOUBLE_EQ(t->exit, 64'000);  // the stop's own fill
        EXPECT_DOUBLE_EQ(t->entry, 65'000);
    }
    EXPECT_NEAR(a_trades[0].notional_usdt.value_or(0), a->qty * 65'000, 1e-6);
    EXPECT_NEAR(b_trades[0].notional_usdt.value_or(0), b->qty * 65'000, 1e-6);
    for (Install* i : {&first, &second}) {
        EXPECT_FALSE(i->held());
        EXPECT_FALSE(i->noted("liveFillsUnavailable"));
    }
    EXPECT_TRUE(account.resting_algos("BTCUSDT").empty());
    EXPECT_NEAR(account.position_amt("BTCUSDT"), 0, 1e-12);
}

}  // namespace
}  // namespace vorlo
