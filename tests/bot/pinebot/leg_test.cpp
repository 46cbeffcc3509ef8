// The entry leg's own limits and guards, in front of the shared entry.
#include <gtest/gtest.h>

#include "bot/pinebot/act.h"
#include "fakes/fake_clock.h"
#include "fakes/temp_dir.h"
#include "pine_fixture.h"

using namespace vorlo;
using namespace vorlo::bot::pinebot;
using namespace vorlo::bot::pinebot::testing;
namespace model = vorlo::bot::model;
using vorlo::bot::model::BotKind;

namespace {

// Everything one leg needs, public so table cases can arrange it.
struct Bench {
    // Sets up a paper leg that opens as it stands, so that a test needs to change just the one
    // thing it is about. The bar close of 200 is the reference for price movement and slippage.
    Bench() {
        config = model::BotConfig::new_default(BotKind::Pine, "binance");
        config.max_positions = 3;
        config.leverage = 2;
        settings.symbols = {"BTCUSDT"};
        result.key = bar_key("h", "BTCUSDT", 1'700'003'600'000);
        result.symbol = "BTCUSDT";
        result.bar_close = 200;
    }
    act::ActEnv env() {
        return act::ActEnv{.store = store,
                           .data_dir = data_dir,
                           .bots = bots,
                           .trading = trading,
                           .lines = lines,
                           .events = events,
                           .clock = clock};
    }
    // Returns nothing when the leg opened and a refusal code otherwise. Result and record belong
    // to the bench, so a second call on the same bench writes over what the first left.
    std::optional<std::string> leg(Direction d = Direction::Long, rules::NumericInputs in = {}) {
        return act::open_leg(env(), config, settings, result, in, record, d);
    }
    // Stores an already counted open stamped with the current time, so it falls on today. Its
    // symbol is not the one the leg trades, which shows that the daily limit spans symbols.
    void count_open_today(const std::string& key) {
        ASSERT_TRUE(*store.pine_claim(tmp.path(), store::PineClaim{.key = key,
                                                                   .script_hash = "h",
                                                                   .symbol = "X",
                                                                   .body = "{}",
                                                                   .bar_close_ms = 0,
                                                                   .created_ms = clock.now_ms()}));
        ASSERT_TRUE(store.pine_update(tmp.path(), key, "{}", true, std::nullopt));
    }

    fakes::TempDir tmp;
    fakes::FakeClock clock;
    store::StoreManager store{clock};
    DataDir data_dir{tmp.path()};
    StubBots bots;
    PaperTrading trading{bots, clock};
    RecordingEvents events;
    RecordingLines lines;
    model::BotConfig config;
    model::PineSettings settings;
    PineResult result;
    act::ActionRecord record;
};

// The bench is kept apart from the test base so the refusal table can build a new one for each
// case.
struct Leg : ::testing::Test, Bench {};

}  // namespace

TEST_F(Leg, OpenedEntryFillsTheResultAndCounts) {
    trading.price = 200.5;
    EXPECT_EQ(leg(), std::nullopt);
    EXPECT_TRUE(record.counted);
    EXPECT_EQ(record.pending, std::nullopt);
    auto reqs = trading.requests();
    ASSERT_EQ(reqs.size(), 1u);
    const auto& [req, levels] = reqs[0];
    EXPECT_EQ(req.kind, BotKind::Pine);
    EXPECT_EQ(req.notional_usdt, 50);
    // Target and stop are worked out from the live price of 200.5, not from the bar close of 200:
    // 4% above is 208.52 and 2% below is 196.49. The percentages travel along as levels.
    EXPECT_DOUBLE_EQ(req.take_profit, 200.5 * 1.04);
    EXPECT_DOUBLE_EQ(req.stop_loss, 200.5 * 0.98);
    EXPECT_EQ(levels, (bot::engine::LevelPair{model::Level::pct(4), model::Level::pct(2)}));
    EXPECT_EQ(result.position_id, trading.last_request_id());
    EXPECT_EQ(result.stop_pct, 2);
    EXPECT_EQ(result.target_pct, 4);
    EXPECT_EQ(result.fill_price, 200.5);
    // The fill is 0.5 above the bar close of 200, which is 0.25%.
    EXPECT_NEAR(*result.slippage_pct, 0.25, 1e-12);
}

TEST_F(Leg, ShortPricesAndSlippageSign) {
    result.bar_close = 100;
    trading.price = 99.6;
    EXPECT_EQ(leg(Direction::Short), std::nullopt);
    const auto reqs = trading.requests();
    ASSERT_EQ(reqs.size(), 1u);
    const auto& req = reqs[0].first;
    // For a short the two sides swap: the target lies 4% below the price and the stop 2% above it.
    EXPECT_DOUBLE_EQ(req.take_profit, 99.6 * 0.96);
    EXPECT_DOUBLE_EQ(req.stop_loss, 99.6 * 1.02);
    EXPECT_NEAR(*result.slippage_pct, 0.4, 1e-9);  // a lower fill is better for a short
    // A positive figure means the price moved against the entry: a short that sells at 99 and a
    // long that buys at 101 both lose 1% on a bar close of 100. With a bar close of 0 there is no
    // ratio to give.
    EXPECT_EQ(act::slippage_pct(99, 100, Direction::Short), 1.0);
    EXPECT_EQ(act::slippage_pct(101, 100, Direction::Long), 1.0);
    EXPECT_EQ(act::slippage_pct(101, 0, Direction::Long), std::nullopt);
}

TEST_F(Leg, RefusalsInOrder) {
    struct Case {
        const char* name;
        std::function<void(Bench&)> arrange;
        std::string code;
    };
    // In the price case, 201.68 is 1.68 above the bar close of 200, or 0.84%, and is refused,
    // while the 0.25% and 0.4% moves in the tests above pass. In the last case the fixed stop is
    // still set, yet a named input that is missing refuses the leg instead of falling back to it.
    // The name is trimmed before it is reported.
    const Case cases[] = {
        {"live needs a fixed stop",
         [](Bench& t) {
             // Naming a stop input is not enough in live mode; without a fixed percentage the leg
             // is refused.
             t.config.mode = TradeMode::Live;
             t.settings.stop_pct.reset();
             t.settings.stop_input = "Stop";
         },
         "pineLiveStopRequired"},
        {"daily opens",
         [](Bench& t) {
             // Two counted opens reach the limit of 2, so the third is refused and the code
             // carries the limit.
             t.settings.max_opens_per_day = 2;
             t.count_open_today("a");
             t.count_open_today("b");
         },
         "pineDailyOpensFull|2"},
        {"positions",
         [](Bench& t) {
             // The open position is in another symbol, so the limit applies to the bot's positions
             // as a whole.
             t.config.max_positions = 1;
             t.bots.positions.push_back(t.trading.position("p", "ETHUSDT", Direction::Long));
         },
         "pinePositionsFull|1"},
        {"budget",
         [](Bench& t) {
             // With 60 of 100 already in use, 40.00 is left. That is too little for this entry,
             // and the code reports the remainder.
             t.settings.max_size_usdt = 100;
             auto p = t.trading.position("p", "ETHUSDT", Direction::Long);
             p.capital = 60;
             t.bots.positions.push_back(p);
         },
         "pineBudgetFull|40.00"},
        {"live, held by a futures bot",
         [](Bench& t) {
             // The lower-case symbol must still match BTCUSDT. The code names the kind of bot that
             // holds it.
             t.config.mode = TradeMode::Live;
             auto p = t.trading.position("p", "btcusdt", Direction::Long);
             p.bot_kind = BotKind::Futures;
             t.bots.positions.push_back(p);
         },
         "pineSymbolHeldBy|futures"},
        {"live, owned by a live strategy",
         [](Bench& t) {
             t.config.mode = TradeMode::Live;
             t.trading.strategy = true;
         },
         "pineSymbolHeldBy|strategy"},
        {"bar close 0", [](Bench& t) { t.result.bar_close = 0; }, "priceUnavailable"},
        {"no live price", [](Bench& t) { t.trading.price = std::nan(""); }, "priceUnavailable"},
        {"price moved", [](Bench& t) { t.trading.price = 201.68; }, "pinePriceMoved|0.84%"},
        {"symbol minimum",
         [](Bench& t) {
             // The entry of 50 is below the minimum notional of 100; the leg is refused and not
             // enlarged to fit.
             t.trading.rules = binance::SymbolRules{
                 .step_size = 0.001, .min_qty = 0.001, .tick_size = 0.1, .min_notional = 100};
         },
         "pineBelowSymbolMinimum|BTCUSDT|100.05|50.00|50.00"},
        {"no stop at all", [](Bench& t) { t.settings.stop_pct.reset(); }, "pineStopRequired"},
        {"stop input missing", [](Bench& t) { t.settings.stop_input = "  Stop "; },
         "pineInputNotFound|Stop"},
    };
    for (const auto& c : cases) {
        // A new bench, with its own store and stubs, keeps positions and counted opens of one case
        // out of the next.
        Bench t;
        c.arrange(t);
        EXPECT_EQ(t.leg(), c.code) << c.name;
        // A refused leg must neither use up a daily open nor send an order.
        EXPECT_FALSE(t.record.counted) << c.name;
        EXPECT_EQ(t.trading.opens(), 0u) << c.name;
    }
}

TEST_F(Leg, LiveStopCheckComesBeforeAnyPriceAndTvHolderPasses) {
    config.mode = TradeMode::Live;
    settings.stop_pct.reset();
    EXPECT_EQ(leg(), "pineLiveStopRequired");
    EXPECT_EQ(trading.price_reads(), 0u);

    // With the stop back in place the same leg opens, although a TradingView position holds the
    // symbol. The futures holder in the table above blocks it.
    settings.stop_pct = 2;
    auto tv = trading.position("t", "BTCUSDT", Direction::Long);
    tv.bot_kind = BotKind::TradingView;
    bots.positions.push_back(tv);
    EXPECT_EQ(leg(), std::nullopt);
}

TEST_F(Leg, UnconfirmedLiveOrderLeavesAPendingFollowUpAndCounts) {
    config.mode = TradeMode::Live;
    auto planned = trading.position("manual-pine-x", "BTCUSDT", Direction::Long);
    planned.qty = 0.3;
    // Scripts an order whose outcome is unknown and hands over the planned position, which the leg
    // needs for its follow-up.
    trading.scripted.push_back(bot::engine::AlertRefused{"liveOrderUnconfirmed", true, planned});
    EXPECT_EQ(leg(), "livePending|liveOrderUnconfirmed");
    // The order may have reached the exchange, so it counts towards the day even though the leg
    // returns a code.
    EXPECT_TRUE(record.counted);
    EXPECT_EQ(result.position_id, "manual-pine-x");
    EXPECT_EQ(result.requested_qty, 0.3);
    ASSERT_TRUE(record.pending);
    // The follow-up is stored as text, so it is read back here to show that the plan, both levels
    // and the sending time survive.
    auto back = json::read_text<PinePending>(*record.pending);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->planned, planned);
    EXPECT_EQ(back->tp, model::Level::pct(4));
    EXPECT_EQ(back->sl, model::Level::pct(2));
    EXPECT_EQ(back->sent_at, static_cast<uint64_t>(clock.now_ms()));

    // A fresh record is needed because the first one is already counted. A plain refusal without a
    // planned position keeps its code, gets no livePending prefix and does not count.
    act::ActionRecord other;
    trading.scripted.push_back(bot::engine::AlertRefused{"pineAlreadyOpen", false, std::nullopt});
    EXPECT_EQ(act::open_leg(env(), config, settings, result, {}, other, Direction::Long),
              "pineAlreadyOpen");
    EXPECT_FALSE(other.counted);
}
