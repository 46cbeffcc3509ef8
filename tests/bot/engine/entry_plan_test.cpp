// Entry plans from user trade requests against the fake Binance with fixed
// feeds, the preview, and paper openings through the command table.
#include <gtest/gtest.h>

#include "bot/engine/user_commands.h"
#include "engine_fixture.h"
#include "lib/command_table.h"

namespace vorlo::bot::engine {
namespace {

struct FixedFeeds final : market::EntryFeeds {
    Result<std::optional<market::model::FundingRate>> rate =
        std::optional<market::model::FundingRate>(
            market::model::FundingRate{.symbol = "BTCUSDT", .rate = 0.01});
    Result<market::model::DepthAnalysis> book = market::model::DepthAnalysis{
        .symbol = "BTCUSDT", .bid_depth_usd = 1e7, .ask_depth_usd = 1e7};
    Result<std::optional<market::model::FundingRate>> funding(std::string_view) override {
        return rate;
    }
    Result<market::model::DepthAnalysis> depth(std::string_view,
                                               market::model::DepthMarket) override {
        return book;
    }
};

class EntryPlanTest : public testing::EngineTest {
  public:
    EntryPlanTest() {
        fake.set_mark("BTCUSDT", 65'000);
        auto c = BotConfig::new_default(model::BotKind::Futures, "binance");
        c.capital = 100;
        c.leverage = 20;
        desk.configs = {c};
    }
    TradeRequest request(std::optional<double> notional = 250) {
        TradeRequest r{.kind = model::BotKind::Futures, .symbol = " btcusdt "};
        r.notional_usdt = notional;
        r.take_profit = 67'000;
        r.stop_loss = 64'000;
        return r;
    }
    FixedFeeds feeds;
    PlanEnv plan{.desk = desk,
                 .exchange = exchange,
                 .risk = risk,
                 .feeds = [this] { return std::make_unique<Forward>(feeds); },
                 .clock = clock,
                 .random = [] { return 0xabcdef01u; }};
    TradeEnv trade{plan, engine.book(), engine.journal(), engine.live(), engine.closer()};

    struct Forward final : market::EntryFeeds {
        explicit Forward(market::EntryFeeds& f) : f(f) {}
        market::EntryFeeds& f;
        Result<std::optional<market::model::FundingRate>> funding(std::string_view s) override {
            return f.funding(s);
        }
        Result<market::model::DepthAnalysis> depth(std::string_view s,
                                                   market::model::DepthMarket m) override {
            return f.depth(s, m);
        }
    };
};

TEST_F(EntryPlanTest, NotionalIsPlannedExactlyAtTheLevelsLeverage) {
    auto planned = plan_in(plan, request());
    ASSERT_TRUE(planned.ok()) << planned.error();
    const auto& p = planned->position;
    EXPECT_EQ(p.symbol, "BTCUSDT");
    EXPECT_EQ(p.leverage, 5);
    EXPECT_NEAR(p.capital, 50, 1e-9);
    EXPECT_NEAR(p.notional_usdt, 250, 1e-6);
    EXPECT_TRUE(p.manual);
    EXPECT_EQ(p.horizon_ms, 0u);
    EXPECT_EQ(p.signal_id, "manual-" + std::to_string(now()) + "-abcdef01");
    EXPECT_EQ(p.fr_at_open, 0.01);
    EXPECT_DOUBLE_EQ(planned->bot_capital, 100);
}

TEST_F(EntryPlanTest, Refusals) {
    struct Case {
        const char* name;
        std::function<void(EntryPlanTest&, TradeRequest&)> set;
        std::string code;
    };
    const std::vector<Case> cases = {
        {"target on the wrong side", [](auto&, auto& r) { r.take_profit = 60'000; },
         "tradeTargetWrongSide"},
        {"no price", [](auto& t, auto&) { t.fake.set_mark("BTCUSDT", 0); }, "priceUnavailable"},
        {"not listed", [](auto&, auto& r) { r.symbol = "ETHUSDT"; }, "tradeSymbolNotListed"},
        {"regime unknown", [](auto& t, auto&) { t.desk.regime = 2; }, "btcGuardUnknown"},
        {"not-a-number notional", [](auto&, auto& r) { r.notional_usdt = std::nan(""); },
         "tradeSizeInvalid"},
        {"strict and funding unreadable",
         [](auto& t, auto&) {
             t.risk.lim.fr_threshold_pct = 0.05;
             t.feeds.rate = Result<std::optional<market::model::FundingRate>>::err("down");
         },
         "frUnavailable"},
        {"thin book",
         [](auto& t, auto&) {
             t.feeds.book =
                 market::model::DepthAnalysis{.bid_depth_usd = 2'000, .ask_depth_usd = 2'000};
         },
         "ldTooThin|$4000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EntryPlanTest& t = *this;
        const auto saved_risk = risk.lim;
        const FixedFeeds saved_feeds = feeds;
        auto r = request();
        c.set(t, r);
        clock.advance(6'000);  // past the price cache
        auto planned = plan_in(plan, r);
        ASSERT_FALSE(planned.ok());
        EXPECT_EQ(planned.error(), c.code);
        risk.lim = saved_risk;
        feeds = saved_feeds;
        desk.regime = 0;
        fake.set_mark("BTCUSDT", 65'000);
    }
}

TEST_F(EntryPlanTest, PortfolioMaximumCountsEveryKind) {
    risk.lim.max_concurrent_positions = 2;
    // Two positions of other kinds, none of the futures bot.
    for (model::BotKind kind : {model::BotKind::TradingView, model::BotKind::Pine}) {
        auto p = testing::paper_long();
        p.bot_kind = kind;
        p.signal_id = std::string(kind.text());
        desk.book.push_back(p);
    }
    auto planned = plan_in(plan, request());
    ASSERT_FALSE(planned.ok());
    EXPECT_EQ(planned.error(), "maxPositions|2/2");
}

TEST_F(EntryPlanTest, PreviewShowsThePlannedPosition) {
    auto preview = bot_preview_trade(trade, request());
    ASSERT_TRUE(preview.ok()) << preview.error();
    EXPECT_EQ(preview->leverage, 5);
    EXPECT_DOUBLE_EQ(preview->bot_capital, 100);
    ASSERT_TRUE(preview->liquidation_price);
    EXPECT_LT(preview->loss_at_stop_usdt, 0);
    EXPECT_TRUE(desk.book.empty());  // nothing opened
}

TEST_F(EntryPlanTest, PaperTradeThroughTheCommandsIsManagedAndClosedByTheTick) {
    SerialLane lane{"test-commands"};
    cmd::Registry registry{command_table(), lane};
    register_trade_commands(registry, trade);
    Json args{{"request", Json::object()}};
    to_json(args["request"], request());

    auto preview = registry.call("bot_preview_trade", args);
    ASSERT_TRUE(preview.ok()) << preview.error();
    auto opened = registry.call("bot_open_trade", args);
    ASSERT_TRUE(opened.ok()) << opened.error();
    EXPECT_EQ((*opened)["symbol"], "BTCUSDT");
    ASSERT_EQ(desk.book.size(), 1u);
    EXPECT_EQ(desk.skips, std::vector<std::string>{"userTradeOpened"});
    EXPECT_EQ(desk.loops, 1);

    // The same symbol again: held.
    auto again = registry.call("bot_open_trade", args);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), "marketHeld");

    next_tick_at(67'100);
    engine.tick();
    EXPECT_TRUE(desk.book.empty());
    auto t = trades();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].exit_reason, "tp");
    EXPECT_TRUE(t[0].manual);
}

}  // namespace
}  // namespace vorlo::bot::engine
