#include <gtest/gtest.h>

#include <cmath>

#include "bot/engine/engine_test_util.h"
#include "bot/engine/entry_rules.h"
#include "bot/engine/precheck_rules.h"
#include "bot/engine/take_profit.h"
#include "bot/engine/user_trade.h"
#include "platform/json_value.h"

namespace vorlo::bot::engine {
namespace {

using model::BotKind;
using model::TakeProfitTarget;
using testing::long_signal;

constexpr uint64_t kNow = 1'700'000'000'000;

template <class T>
Result<T> read(std::string_view text) {
    return json::read_text<T>(text);
}

// ---- records ---------------------------------------------------------------

TEST(Levels, PairForm) {
    EXPECT_EQ(levels_to_json(LevelPair{Level::pct(3), Level::price(61000)}).dump(),
              R"([{"kind":"pct","value":3.0},{"kind":"price","value":61000.0}])");
    EXPECT_TRUE(levels_to_json(std::nullopt).is_null());
}

TEST(TradeRequests, Reading) {
    auto r = read<TradeRequest>(
        R"({"kind":"futures","symbol":"btcusdt","direction":"long","takeProfit":110,"stopLoss":95})");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->mode, model::TradeMode::Paper);
    EXPECT_EQ(r->notional_usdt, std::nullopt);
    auto n = read<TradeRequest>(
        R"({"kind":"futures","symbol":"x","direction":"long","notionalUsdt":null,"takeProfit":1,"stopLoss":1})");
    ASSERT_TRUE(n);
    EXPECT_EQ(n->notional_usdt, std::nullopt);
    auto missing =
        read<TradeRequest>(R"({"kind":"futures","symbol":"x","direction":"long","stopLoss":1})");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("missing field `takeProfit`"), std::string::npos);
}

TEST(Texts, HexPrefixAndSymbols) {
    EXPECT_EQ(hex_prefix(std::string("\x0a\xff", 2), 12), "0aff");
    EXPECT_EQ(hex_prefix("abc", 0), "");
    EXPECT_EQ(normalized_symbols({" btcusdt", "", "  ", "EthUsdt "}),
              (std::vector<std::string>{"BTCUSDT", "ETHUSDT"}));
    EXPECT_EQ(new_id(5, 255), "manual-5-000000ff");
}

// ---- screens ---------------------------------------------------------------

model::BotConfig paper_bot(BotKind kind = BotKind::Futures) {
    auto c = model::BotConfig::new_default(kind, "binance");
    c.capital = 50;
    c.leverage = 5;
    c.max_positions = 3;
    return c;
}

TradeRequest request(BotKind kind = BotKind::Futures) {
    TradeRequest r;
    r.kind = kind;
    r.symbol = "btcusdt";
    r.take_profit = 110;
    r.stop_loss = 95;
    return r;
}

TEST(Screens, ModeRefusals) {
    auto bot = paper_bot();
    auto r = request();
    EXPECT_EQ(mode_refusal(bot, r), std::nullopt);
    auto armed = bot;
    armed.live = true;
    EXPECT_EQ(mode_refusal(armed, r), "manualTakePaperOnly");
    auto live_mode = bot;
    live_mode.mode = model::TradeMode::Live;
    EXPECT_EQ(mode_refusal(live_mode, r), "manualTakePaperOnly");

    auto live_req = r;
    live_req.mode = model::TradeMode::Live;
    armed.mode = model::TradeMode::Live;
    live_req.confirmation = "  LIVE ";
    EXPECT_EQ(mode_refusal(armed, live_req), std::nullopt);
    live_req.confirmation = "live";
    EXPECT_EQ(mode_refusal(armed, live_req), "liveConfirmRequired|LIVE");
    EXPECT_EQ(mode_refusal(bot, live_req), "tradeBotIsPaper");
    auto spot_live = live_req;
    spot_live.kind = BotKind::Spot;
    EXPECT_EQ(*refusal(std::nullopt, false, spot_live, false).error().data(),
              'b');  // botNotConfigured
    EXPECT_EQ(refusal(armed, false, spot_live, false).error(), "liveFuturesBinanceOnly");
}

TEST(Screens, UserTradeOrder) {
    const auto bot = paper_bot();
    auto code = [&](TradeRequest r, bool tripped = false, bool held = false) {
        auto x = refusal(bot, tripped, r, held);
        return x ? "=" + *x : x.error();
    };
    EXPECT_EQ(code(request()), "=BTCUSDT");
    EXPECT_EQ(code(request(), true), "botDailyLossTripped");
    auto s = request(BotKind::Spot);
    s.direction = signal::Direction::Short;
    EXPECT_EQ(refusal(paper_bot(BotKind::Spot), false, s, false).error(), "spotLongOnly");
    EXPECT_EQ(code(request(BotKind::Pump)), "tradeBotKind");
    auto r = request();
    r.stop_loss = std::nan("");
    EXPECT_EQ(code(r), "tradeLevelsInvalid");
    r = request();
    r.notional_usdt = 4.999;
    EXPECT_EQ(code(r), "belowExchangeMinimum|5.00");
    r.notional_usdt = 0;
    EXPECT_EQ(code(r), "tradeSizeInvalid");
    r.notional_usdt = INFINITY;
    EXPECT_EQ(code(r), "tradeSizeInvalid");
    EXPECT_EQ(code(request(), false, true), "marketHeld");
}

TEST(Screens, AlertOrder) {
    auto tv = paper_bot(BotKind::TradingView);
    auto r = request(BotKind::TradingView);
    EXPECT_EQ(alert_refusal(std::nullopt, false, r, false).error(), "tvBotRequired");
    EXPECT_EQ(alert_refusal(std::nullopt, false, request(BotKind::Pine), false).error(),
              "pineBotRequired");
    EXPECT_EQ(alert_refusal(tv, false, r, false).error(), "tradeSizeInvalid");
    r.notional_usdt = 4.5;
    EXPECT_EQ(alert_refusal(tv, false, r, false).error(), "belowExchangeMinimum|4.50");
    r.notional_usdt = 20;
    EXPECT_EQ(*alert_refusal(tv, false, r, false), "BTCUSDT");
    EXPECT_EQ(alert_refusal(tv, false, r, true).error(), "tvAlreadyOpen");
    EXPECT_EQ(alert_refusal(paper_bot(BotKind::Futures), false, r, false).error(), "tradeBotKind");
}

TEST(Screens, LevelsAgainstEntryAndFees) {
    using D = signal::Direction;
    EXPECT_EQ(level_refusal(D::Long, 100, 99, 95, 0.001), "tradeTargetWrongSide");
    EXPECT_EQ(level_refusal(D::Long, 100, 110, 101, 0.001), "tradeStopWrongSide");
    EXPECT_EQ(level_refusal(D::Long, 100, 100.05, 99, 0.001), "tradeTargetInsideFees|0.10%");
    EXPECT_EQ(level_refusal(D::Long, 100, 110, 99.9, 0.001), "tradeStopInsideFees|0.10%");
    EXPECT_EQ(level_refusal(D::Short, 100, 90, 105, 0.002), std::nullopt);
    EXPECT_EQ(level_refusal(D::Long, 100, std::nan(""), 95, 0.001), "tradeTargetWrongSide");
}

TEST(Screens, TradeConfigAndSignal) {
    auto c = paper_bot();
    c.take_profit = TakeProfitTarget::tp3();
    c.take_profit_overrides["BTCUSDT"] = TakeProfitTarget::custom(3);
    auto t = trade_config(c, 250.0, 5);
    EXPECT_DOUBLE_EQ(t.capital, 50);
    EXPECT_EQ(t.sizing, model::SizingMode::Fixed);
    EXPECT_EQ(t.take_profit, TakeProfitTarget::tp1());
    EXPECT_TRUE(t.take_profit_overrides.empty());
    EXPECT_DOUBLE_EQ(trade_config(c, 250.0, 0).capital, 250);

    auto s = synthetic_signal(request(), "BTCUSDT", 1767223800000, "id-1", 100);
    EXPECT_EQ(s.created_at, "2025-12-31T23:30:00.000Z");
    EXPECT_EQ(s.expires_at, "2026-01-01T00:30:00.000Z");
    EXPECT_EQ(s.market, "futures");
    EXPECT_EQ(s.take_profits, std::vector<double>{110});
    EXPECT_DOUBLE_EQ(s.reward_risk, 2);
}

// ---- take profit -----------------------------------------------------------

TEST(TakeProfit, Resolution) {
    auto s = long_signal();
    s.take_profits = {105, 110};
    auto r = resolve_tp(s, TakeProfitTarget::tp3(), 100);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, (TpResolution{"tp2", "tp3", 110}));
    s.take_profits = {105, std::nan(""), 120};
    EXPECT_EQ(*resolve_tp(s, TakeProfitTarget::tp2(), 100), (TpResolution{"tp1", "tp2", 105}));
    s.take_profits = {};
    EXPECT_EQ(resolve_tp(s, TakeProfitTarget::tp1(), 100).error(), refuse("incoherentGeometry"));
    EXPECT_EQ(TpResolution::signal_tp1(s).price, 0);

    auto c = long_signal();
    EXPECT_EQ(resolve_tp(c, TakeProfitTarget::custom(2.5), 200)->label, "custom:2.5");
    EXPECT_NEAR(resolve_tp(c, TakeProfitTarget::custom(2.5), 200)->price, 205, 1e-9);
    c.direction = signal::Direction::Short;
    EXPECT_DOUBLE_EQ(resolve_tp(c, TakeProfitTarget::custom(2.5), 200)->price, 195);
    EXPECT_EQ(resolve_tp(c, TakeProfitTarget::custom(100), 200).error(),
              refuse("tpCustomInvalid", "100"));
    EXPECT_EQ(resolve_tp(c, TakeProfitTarget::custom(0.05), 200).error(),
              refuse("tpCustomInvalid", "0.05"));
    EXPECT_EQ(resolve_tp(c, TakeProfitTarget::custom(1500), 200).error(),
              refuse("tpCustomInvalid", "1500"));
    auto eq = long_signal(100, 95, 110);
    EXPECT_EQ(resolve_tp(eq, TakeProfitTarget::tp1(), 110).error(),
              refuse("tpNotBeyondFill", "TP1"));
}

// ---- entry rules -----------------------------------------------------------

TEST(EntryRules, GateOrder) {
    auto bot = paper_bot();
    auto s = long_signal();
    auto gate = [&](BtcRegime regime, bool held = false, bool immediate = true) {
        GateContext ctx{
            .now_ms = kNow, .config = bot, .signal = s, .btc_regime = regime, .market_held = held};
        auto r = pre_price_gate_in(ctx, immediate);
        return r ? r->text() : std::string("ok");
    };
    EXPECT_EQ(gate(BtcRegime::Calm), "ok");
    EXPECT_EQ(gate(BtcRegime::Unknown), "btcGuardUnknown");
    EXPECT_EQ(gate(BtcRegime::Break), "btcBreakGuard");
    EXPECT_EQ(gate(BtcRegime::Calm, true), "marketHeld");
    auto short_sig = s;
    short_sig.direction = signal::Direction::Short;
    short_sig.stop_loss = 105;
    short_sig.take_profits = {90};
    std::swap(s, short_sig);
    EXPECT_EQ(gate(BtcRegime::Break), "ok");
    std::swap(s, short_sig);
    s.expires_at = "2023-11-14T22:13:20.000Z";  // equal to now
    EXPECT_EQ(gate(BtcRegime::Calm), "expired");
    s.expires_at = "garbage";
    EXPECT_EQ(gate(BtcRegime::Calm), "expired");
    s = long_signal(100, 100, 110);
    EXPECT_EQ(gate(BtcRegime::Calm), "incoherentGeometry");

    // Age counts for waiting entries only.
    s = long_signal();
    s.expires_at = "2023-11-15T22:13:20.000Z";
    bot.max_signal_age_min = 5;
    s.created_at = "2023-11-14T22:07:21.000Z";  // 5 min 59 s
    EXPECT_EQ(gate(BtcRegime::Calm, false, false), "ok");
    s.created_at = "2023-11-14T22:07:20.000Z";
    EXPECT_EQ(gate(BtcRegime::Calm, false, false), "tooOld|6 min");
    EXPECT_EQ(gate(BtcRegime::Calm, false, true), "ok");
}

TEST(EntryRules, Filters) {
    auto bot = paper_bot();
    auto s = long_signal();
    bot.direction = "LONG";
    EXPECT_EQ(passes_filters(bot, s), std::nullopt);
    bot.direction = "short";
    EXPECT_EQ(passes_filters(bot, s)->code, "directionFiltered");
    bot.direction = "All";
    bot.min_confidence = 0.6;
    s.confidence = 0.55;
    EXPECT_EQ(passes_filters(bot, s)->text(), "belowConfidence|55");
    bot.min_confidence.reset();
    bot.combos = {"alpha"};
    EXPECT_EQ(passes_filters(bot, s)->text(), "comboFiltered|none");
    bot.combos.clear();
    bot.engines = {"smc"};
    s.confluence = {{"rsi", 0, 0}, {"ema", 0, 0.3}};
    EXPECT_EQ(passes_filters(bot, s)->text(), "engineFiltered|ema");
}

TEST(EntryRules, RiskSizingAndLiquidationGuard) {
    auto bot = paper_bot();
    bot.capital = 100;
    bot.sizing = model::SizingMode::Risk;
    bot.risk_per_trade_pct = 1;
    auto s = long_signal(100, 98, 110);
    auto out = plan_entry_in(bot, s, 100.0, kNow, 5, true);
    ASSERT_TRUE(std::holds_alternative<EntryPlan>(out)) << std::get<EntryRefusal>(out).text();
    auto plan = std::get<EntryPlan>(out);
    EXPECT_NEAR(plan.notional_usdt, 100 * 1.0 / 100 / 0.0212, 1e-9);
    EXPECT_EQ(plan.risk_capped, false);
    EXPECT_NEAR(plan.qty, plan.notional_usdt / 100, 1e-12);

    s = long_signal(100, 99.9, 110);
    out = plan_entry_in(bot, s, 100.0, kNow, 3, true);
    ASSERT_TRUE(std::holds_alternative<EntryPlan>(out)) << std::get<EntryRefusal>(out).text();
    plan = std::get<EntryPlan>(out);
    EXPECT_DOUBLE_EQ(plan.notional_usdt, 300);
    EXPECT_EQ(plan.risk_capped, true);
    bot.risk_per_trade_pct = 10;
    EXPECT_EQ(*std::get<EntryPlan>(plan_entry_in(bot, s, 100.0, kNow, 3, true)).risk_pct, 5);

    auto fixed_bot = paper_bot();
    fixed_bot.capital = 50;
    fixed_bot.sizing = model::SizingMode::Fixed;
    auto f = long_signal(2, 1.86, 3);  // 7 % away at leverage 10
    auto refused = plan_entry_in(fixed_bot, f, 2.0, kNow, 10, true);
    ASSERT_TRUE(std::holds_alternative<EntryRefusal>(refused));
    EXPECT_EQ(std::get<EntryRefusal>(refused).code, "liveStopBeyondLiquidation");
    f = long_signal(2, 1.9, 3);  // 5 %
    auto fo = plan_entry_in(fixed_bot, f, 2.0, kNow, 10, true);
    ASSERT_TRUE(std::holds_alternative<EntryPlan>(fo)) << std::get<EntryRefusal>(fo).text();
    auto fp = std::get<EntryPlan>(fo);
    EXPECT_DOUBLE_EQ(fp.notional_usdt, 500);
    EXPECT_DOUBLE_EQ(fp.qty, 250);
    EXPECT_DOUBLE_EQ(fp.effective_leverage, 10);
}

TEST(EntryRules, ImmediateRefusals) {
    auto bot = paper_bot();
    auto s = long_signal();
    EXPECT_EQ(std::get<EntryRefusal>(plan_entry_in(bot, s, std::nullopt, kNow, 5, true)).code,
              "priceUnavailable");
    EXPECT_EQ(std::get<EntryRefusal>(plan_entry_in(bot, s, 95.0, kNow, 5, true)).code,
              "stopPassed");
    EXPECT_EQ(std::get<EntryRefusal>(plan_entry_in(bot, s, 110.0, kNow, 5, true)).text(),
              "targetPassedBeforeEntry|TP1");
    EXPECT_EQ(std::get<EntryRefusal>(plan_entry_in(bot, s, std::nan(""), kNow, 5, true)).code,
              "priceUnavailable");
    auto nan_capital = bot;
    nan_capital.capital = std::nan("");
    EXPECT_EQ(std::get<EntryRefusal>(plan_entry_in(nan_capital, s, 100.0, kNow, 5, true)).code,
              "tradeSizeInvalid");
    EntryPlan small;
    small.notional_usdt = 4.999;
    EXPECT_EQ(exchange_minimum_gate(small)->text(), "belowExchangeMinimum|5.00");
    small.notional_usdt = 5;
    EXPECT_EQ(exchange_minimum_gate(small), std::nullopt);
}

TEST(EntryRules, WaitingFillBand) {
    auto s = long_signal(100, 95, 110);
    const uint64_t created = kNow;
    s.created_at = "2023-11-14T22:13:20.000Z";
    EXPECT_EQ(fill_decision(s, created + 120'000, 100.4), FillDecision::Fill);
    EXPECT_EQ(fill_decision(s, created + 120'000, 100.6), FillDecision::Wait);
    EXPECT_EQ(fill_decision(s, created + 120'000, 94), FillDecision::Crossed);
    EXPECT_EQ(fill_decision(s, created + 600'000, 100.4), FillDecision::Wait);
    EXPECT_EQ(fill_decision(s, created + 600'000, 99), FillDecision::Fill);
}

TEST(EntryRules, NewPosition) {
    auto bot = paper_bot();
    auto s = long_signal(100, 95, 110);
    auto p = new_position(bot, s, 5, kNow, TpResolution{"tp1", {}, 110}, 100.5);
    EXPECT_EQ(p.entry, 100.5);
    EXPECT_EQ(p.signal_entry, 100);
    EXPECT_EQ(p.risk_r, 5);
    EXPECT_EQ(p.horizon_ms, kNow + 3'600'000 + 259'200'000);
    s.expires_at = "x";
    EXPECT_EQ(new_position(bot, s, 5, kNow, TpResolution{"tp1", {}, 110}, 100).horizon_ms, 0u);
    EXPECT_EQ(effective_leverage(bot, EntryLimits{.max_leverage = 3}), 3);
    EXPECT_EQ(effective_leverage(paper_bot(BotKind::Spot), EntryLimits{.max_leverage = 3}), 1);
}

TEST(EntryRules, SymbolMinimumOrderValue) {
    struct Case {
        double price, step, min_qty, min_notional;
        std::optional<double> want;
    };
    const Case cases[] = {
        {0.3333, 1, 1, 5, 5.34},
        {50'000, 0.001, 0.001, 100, 100},
        {30'000, 0.001, 0.001, 5, 30},
        {100, 0.001, 0.001, 5, 5},
        {10, 0.5, 0.1, 0, 5},
        {0, 0.001, 0.001, 5, std::nullopt},
        {100, 0, 0.001, 5, std::nullopt},
        {100, 0.001, std::nan(""), 5, 5},
    };
    for (const auto& c : cases) {
        auto got = min_order_usdt(c.price, c.step, c.min_qty, c.min_notional);
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.price;
        if (got) {
            EXPECT_DOUBLE_EQ(*got, *c.want) << c.price;
        }
    }
    EXPECT_EQ(below_minimum("tvBelowSymbolMinimum", "BTCUSDT", 100, 0.001, 0.001, 5, 4.99, 50),
              "tvBelowSymbolMinimum|BTCUSDT|5.00|4.99|50.00");
    EXPECT_EQ(below_minimum("pineBelowSymbolMinimum", "ETHUSDT", 100, 0.001, 0.001, 5, 4, 4),
              "pineBelowSymbolMinimum|ETHUSDT|5.00|4.00|4.00");
    EXPECT_EQ(below_minimum("tvBelowSymbolMinimum", "BTCUSDT", 100, 0.001, 0.001, 5, 5, 50),
              std::nullopt);
    EXPECT_EQ(below_minimum("tvBelowSymbolMinimum", "BTCUSDT", 0, 0.001, 0.001, 5, 1, 50),
              std::nullopt);
}

// ---- prechecks -------------------------------------------------------------

TEST(Prechecks, MarketFundingDepthBudget) {
    auto s = long_signal();
    s.market = " Futures ";
    EXPECT_EQ(market_mismatch(BotKind::Spot, s)->text(), "signalOtherMarket|futures");
    s.market = "perp";
    EXPECT_EQ(market_mismatch(BotKind::Spot, s), std::nullopt);

    EntryLimits lim{.max_leverage = 5,
                    .max_concurrent_positions = 3,
                    .max_capital_pct = 4,
                    .fr_threshold_pct = 0.05,
                    .max_depth_share_pct = 5};
    EXPECT_EQ(*judge_funding_with(lim, false, false, FundingOutcome{0.05}), 0.05);
    EXPECT_EQ(judge_funding_with(lim, false, false, FundingOutcome{0.0501}).error().text(),
              "frAgainst|+0.050%");
    EXPECT_EQ(judge_funding_with(lim, false, true, FundingOutcome{-0.06}).error().text(),
              "frAgainst|-0.060%");
    EXPECT_EQ(*judge_funding_with(lim, false, true, FundingOutcome{std::nullopt}), std::nullopt);
    EXPECT_EQ(judge_funding_with(lim, true, true, FundingOutcome{FeedUnavailable{}}).error().code,
              "frUnavailable");

    DepthOutcome depth = DepthSides{30'000, 20'000};
    EXPECT_EQ(*judge_depth_with(lim, true, depth, 2500), 50'000);
    EXPECT_EQ(judge_depth_with(lim, true, depth, 2500.01).error().text(), "ldTooThin|$50000");
    EXPECT_EQ(judge_depth_with(lim, false, DepthSides{0, 0}, 1).error().text(), "ldTooThin|$0");
    EXPECT_EQ(judge_depth_with(lim, true, std::nullopt, 1).error().code, "ldUnavailable");

    auto bot = paper_bot();
    bot.capital = 40;
    EXPECT_EQ(judge_budget(lim, bot, {3, 0, 1000, 0})->text(), "maxPositions|3/3");
    EXPECT_EQ(judge_budget(lim, bot, {2, 3, 1000, 0})->text(), "botMaxPositions|3/3");
    EXPECT_EQ(judge_budget(lim, bot, {0, 0, 1000, 0}), std::nullopt);
    bot.capital = 40.5;
    EXPECT_EQ(judge_budget(lim, bot, {0, 0, 1000, 0})->text(), "capitalCap|40");
    EXPECT_EQ(judge_budget(lim, bot, {0, 0, 0, 0}), std::nullopt);
}

TEST(Previews, Figures) {
    auto bot = paper_bot();
    auto p = new_position(bot, long_signal(), 10, kNow, TpResolution{"tp1", {}, 110}, 100);
    p.capital = 100;
    p.notional_usdt = 1000;
    p.effective_leverage = 10;
    p.qty = 10;
    auto v = preview_of(p, 0);
    EXPECT_NEAR(*v.liquidation_price, 100 * 0.9 / 0.975, 1e-9);
    EXPECT_EQ(v.risk_pct_of_capital, 0);
    EXPECT_NEAR(v.fees_usdt, 1, 1e-12);
    p.direction = signal::Direction::Short;
    EXPECT_NEAR(*preview_of(p, 0).liquidation_price, 100 * 1.1 / 1.025, 1e-9);
    p.bot_kind = BotKind::Spot;
    p.leverage = 1;
    p.effective_leverage = 1;
    p.notional_usdt = 100;
    auto sv = preview_of(p, 100);
    EXPECT_EQ(sv.liquidation_price, std::nullopt);
    EXPECT_EQ(sv.leverage, 1);
    EXPECT_NEAR(sv.fees_usdt, 0.2, 1e-12);
    auto j = Json(sv);
    EXPECT_TRUE(j["liquidationPrice"].is_null());
}

}  // namespace
}  // namespace vorlo::bot::engine
