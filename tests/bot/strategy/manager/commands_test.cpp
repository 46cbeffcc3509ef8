// The strategy commands that read or compute: risk settings, budget checks,
// budget floor, preview and validation reports, closes, the added stop and
// the views.
#include <gtest/gtest.h>

#include "bot/strategy/bot_fixtures.h"
#include "bot/strategy/manager/env_fixture.h"

using namespace vorlo;
using namespace vorlo::bot::strategy;
using namespace vorlo::bot::strategy::testing;
using model::BotRunState;
using risk::model::RiskLevel;

namespace {

// Gives these tests their own suite name. The environment, manager, clock, price, risk level and
// write failure switch they change come from CommandsTest.
class StrategyCommands : public CommandsTest {};

// One day in milliseconds, the unit of the test clock.
constexpr uint64_t kDay = 86'400'000;

}  // namespace

TEST_F(StrategyCommands, RiskSettingsBoundsAndRearm) {
    level = RiskLevel::Balanced;  // 40 %
    auto fresh = commands::risk_view(*env);
    EXPECT_EQ(Json(fresh).dump(),
              R"({"portfolioDdPct":15.0,"portfolioDdDefaultPct":15.0,"budgetCapPct":40.0,)"
              R"("levelBudgetCapPct":40.0,"maxLeverage":5,"balance":100000.0,"reservedBudget":0.0,)"
              R"("pnlQuote":0.0,"peakPnlQuote":0.0,"tripped":false,"dayPnlQuote":0.0,)"
              R"("breakerBots":0,"breakerBudget":0.0,"botCount":0})");
    // 15 is itself allowed, being the upper bound; zero and negative limits are refused along with
    // anything above it.
    EXPECT_TRUE(commands::strategy_risk_set(*env, 15.0, std::nullopt, std::nullopt).ok());
    for (double bad : {15.01, 0.0, -1.0})
        EXPECT_EQ(commands::strategy_risk_set(*env, bad, std::nullopt, std::nullopt).error(),
                  "portfolioDdInvalid");
    EXPECT_TRUE(commands::strategy_risk_set(*env, std::nullopt, 40.0, std::nullopt).ok());
    // The 10.0 is valid on its own, but the refused budget cap makes the whole call void. Both
    // values have to be checked before either is taken.
    EXPECT_EQ(commands::strategy_risk_set(*env, 10.0, 40.5, std::nullopt).error(),
              "budgetCapInvalid");
    EXPECT_EQ(manager->risk().portfolio_dd_pct, 15.0);  // nothing of that call stayed
    // Lowering the level changes only the cap that is shown, the smaller of the chosen 40 and the
    // level's 20. The chosen value stays in the manager.
    level = RiskLevel::Cautious;
    auto v = commands::risk_view(*env);
    EXPECT_EQ(v.budget_cap_pct, 20.0);
    EXPECT_EQ(v.level_budget_cap_pct, 20.0);
    EXPECT_EQ(manager->risk().budget_cap_pct, 40.0);

    // Taking off the remainder of the division by a day gives the midnight that starts the day of
    // kNoon, which is the day the breaker is marked with.
    const uint64_t today = kNoon - kNoon % kDay;
    manager->trip_breaker(today);
    // Rearming on the day of the trip is refused, yet the new limit sent in the same call is
    // taken. This differs from a refused budget cap, which undoes the whole call.
    EXPECT_EQ(commands::strategy_risk_set(*env, 12.0, std::nullopt, true).error(),
              "portfolioDdTripped");
    EXPECT_EQ(manager->risk().portfolio_dd_pct, 12.0);  // kept
    EXPECT_TRUE(manager->portfolio_tripped());
    now += kDay;
    auto next = commands::strategy_risk_set(*env, std::nullopt, std::nullopt, true);
    ASSERT_TRUE(next.ok());
    EXPECT_FALSE(next->tripped);
    // Rearming moves the peak to the current result. With the old peak left in place, the drawdown
    // that tripped the breaker would still be there and could trip it again.
    EXPECT_EQ(next->peak_pnl_quote, next->pnl_quote);
}

// Settings the store does not take are answered with its code and are not
// put in force: the next start would not read them back.
TEST_F(StrategyCommands, RiskSettingsThatCannotBeStoredAreRefusedAndNotTaken) {
    std::optional<StrategyRisk> stored;
    // Stands in for the store and reads fail_writes at call time, so one hook serves both the
    // accepted and the refused save.
    env->save_risk = [&](const StrategyRisk& r) -> Status {
        if (fail_writes) return Err{"storeWriteFailed"};
        stored = r;
        return {};
    };
    // This save has to succeed first: it fills stored, which is dereferenced below, and sets the
    // values that the refused call must leave untouched.
    ASSERT_TRUE(commands::strategy_risk_set(*env, 12.0, std::nullopt, std::nullopt).ok());
    fail_writes = true;
    EXPECT_EQ(commands::strategy_risk_set(*env, 10.0, 30.0, std::nullopt).error(),
              "storeWriteFailed");
    EXPECT_EQ(manager->risk().portfolio_dd_pct, 12.0);
    EXPECT_EQ(manager->risk().budget_cap_pct, stored->budget_cap_pct);
    EXPECT_EQ(stored->portfolio_dd_pct, 12.0);
}

TEST_F(StrategyCommands, BudgetOfAnEditAtItsBoundaries) {
    // The two numbers at the end of the error are the budget still free and the limit that
    // applies. Each case below sits at that boundary or just past it.
    auto bot = dca_bot("sb_aaaaaaaaaaaa");
    bot.config.budget = 100;
    // Calm 30 % of 1000: 301 is over the cap alone.
    EXPECT_EQ(commands::budget_fits(*manager, bot, 301, 1000, 30, 0).error(),
              "budgetCapReached|budget|300|300");
    EXPECT_TRUE(commands::budget_fits(*manager, bot, 300, 1000, 30, 0).ok());
    // Others hold the whole cap: a stopped bot may still take any budget up to it.
    auto other = dca_bot("sb_bbbbbbbbbbbb", 2);
    other.config.budget = 300;
    manager->put_bot(other);
    bot.run_state = BotRunState::Stopped;
    manager->put_bot(bot);
    EXPECT_TRUE(commands::budget_fits(*manager, bot, 300, 1000, 30, 0).ok());
    // The manager still holds the stopped copy, so the run state that counts is the one of the bot
    // passed in. Once armed, it competes with the 300 already reserved and even a budget of 1 is
    // refused.
    bot.run_state = BotRunState::Armed;
    EXPECT_EQ(commands::budget_fits(*manager, bot, 1, 1000, 30, 0).error(),
              "budgetCapReached|budget|0|300");
    // Balance 1000, cap 800, 300 reserved, 500 in signal positions: 250 is too much.
    other.config.budget = 300;
    manager->put_bot(other);
    // The cap leaves 800 - 300 = 500, but the balance leaves only 1000 - 300 - 500 = 200. The
    // tighter limit wins, and the error then names the balance of 1000 instead of the cap.
    EXPECT_EQ(commands::budget_fits(*manager, bot, 250, 1000, 80, 500).error(),
              "budgetCapReached|budget|200|1000");
    EXPECT_TRUE(commands::budget_fits(*manager, bot, 200, 1000, 80, 500).ok());
}

TEST_F(StrategyCommands, RuleLAndRuntimeSafety) {
    // The fixture configuration already has a margin stop, so the rule is refused until that is
    // removed.
    auto c = dca_cfg();
    EXPECT_EQ(commands::with_rule_l(c).error(), "stopAlreadySet");
    dca_of(c).stop_margin_pct.reset();
    // A stop loss of 0 counts as no stop, so the rule may add its 20 % margin stop. A stop loss of
    // 3 further down counts as one and blocks it.
    dca_of(c).sl_pct = 0;
    auto l = commands::with_rule_l(c);
    ASSERT_TRUE(l.ok());
    EXPECT_EQ(l->params.dca()->stop_margin_pct, 20.0);
    dca_of(c).sl_pct = 3;
    EXPECT_EQ(commands::with_rule_l(c).error(), "stopAlreadySet");

    auto a = dca_cfg(), b = dca_cfg();
    // A new name and a changed portfolio breaker setting may be applied while the bot runs.
    b.name = "x";
    b.portfolio_breaker = false;
    EXPECT_TRUE(commands::runtime_safe(a, b));
    // NaN never equals itself, so two NaN budgets compare as a change and the edit is not accepted
    // as safe at runtime.
    b.budget = NAN;
    a.budget = NAN;
    EXPECT_FALSE(commands::runtime_safe(a, b));
}

TEST_F(StrategyCommands, SymbolMinimumsAndFloor) {
    binance::SymbolRules r{.step_size = 1, .min_qty = 1, .tick_size = 0.0001, .min_notional = 5};
    // 5 / 0.1234 is about 40.5, so 41 whole steps are needed: 41 x 0.1234 = 5.0594, or 5.06 in
    // cents. The live minimum is higher and matches 42 steps, 5.1828 rounded up to 5.19.
    EXPECT_DOUBLE_EQ(commands::paper_min_order(r, 0.1234), 5.06);
    EXPECT_DOUBLE_EQ(*commands::live_min_order(r, 0.1234), 5.19);
    // Spaces are trimmed and letters raised to upper case, but a slash, question mark or dot makes
    // the lookup give nothing instead of being stripped.
    EXPECT_EQ(commands::lookup_symbol(" btcusdt "), "BTCUSDT");
    EXPECT_EQ(commands::lookup_symbol("BTC/USDT?x=1"), std::nullopt);
    EXPECT_EQ(commands::lookup_symbol("../USDT"), std::nullopt);

    auto spot = dca_cfg();
    spot.market = model::MarketKind::Spot;
    // The futures minimums do not apply to a spot configuration, which the answer says with a
    // status of its own, distinct from rules that could not be fetched.
    EXPECT_EQ(Json(commands::strategy_budget_floor(*env, spot))["symbolRules"], "notApplicable");
    // No rules from the exchange: still an answer.
    const Json none = commands::strategy_budget_floor(*env, dca_cfg());
    EXPECT_EQ(none["symbolRules"], "unavailable");
    EXPECT_EQ(none["paperMinOrder"], nullptr);
    // With rules and a price both at hand the same call returns the two minimums worked out above;
    // symbolMinOrder is the live one.
    rules = r;
    price = 0.1234;
    const Json ok = commands::strategy_budget_floor(*env, dca_cfg());
    EXPECT_EQ(ok["symbolRules"], "ok");
    EXPECT_DOUBLE_EQ(ok["symbolMinOrder"].get<double>(), 5.19);
    EXPECT_DOUBLE_EQ(ok["paperMinOrder"].get<double>(), 5.06);
    // The count includes the base order: 1 + 5 = 6.
    EXPECT_EQ(ok["orders"], 6);  // the 20 % margin stop keeps five safety orders
    EXPECT_EQ(ok["priceBasis"], "now");
}

TEST_F(StrategyCommands, PreviewPriceAndSharedSymbol) {
    price.reset();
    // A price of 0 is treated as not given, so the preview turns to the market price and fails
    // because there is none. The 250 below is used directly and needs no market price.
    EXPECT_EQ(commands::strategy_preview(*env, dca_cfg(), 0.0, std::nullopt).error(),
              "priceUnavailable");
    auto at = commands::strategy_preview(*env, dca_cfg(), 250.0, std::nullopt);
    ASSERT_TRUE(at.ok());
    EXPECT_EQ(at->reference_price, 250);
    price = 100;
    const std::string id = create();
    // The bot just created trades the same symbol. Passing its id, as the next preview does,
    // leaves it out of the comparison, so editing a bot does not warn about itself.
    auto shared = commands::strategy_preview(*env, dca_cfg(), std::nullopt, std::nullopt);
    ASSERT_TRUE(shared.ok());
    EXPECT_EQ(shared->warnings.back(), "symbolSharedLive");
    auto own = commands::strategy_preview(*env, dca_cfg(), std::nullopt, id);
    // The emptiness test has to come first, because back() on an empty vector is undefined.
    EXPECT_TRUE(own->warnings.empty() || own->warnings.back() != "symbolSharedLive");
}

TEST_F(StrategyCommands, ValidationReportOfARefusedConfiguration) {
    auto c = dca_cfg();
    // An empty name alone makes the configuration invalid. The report still carries the budget and
    // stop figures, so a refusal must not cut the calculation short.
    c.name = "";
    dca_of(c).stop_margin_pct.reset();
    dca_of(c).sl_pct = 10;
    const Json j = commands::strategy_validate(*env, c);
    EXPECT_EQ(j["ok"], false);
    EXPECT_EQ(j["error"]["code"], "nameInvalid");
    EXPECT_NE(j["minBudget"], nullptr);
    EXPECT_NE(j["slEstimate"], nullptr);
    // The estimate is present while its stop price is null, so a reader has to check the two
    // separately.
    EXPECT_EQ(j["slEstimate"]["stopPrice"], nullptr);
}

TEST_F(StrategyCommands, Defaults) {
    const Json g = commands::strategy_default(true, "", "");
    // The full text is compared, so renaming, reordering or dropping a field fails here, as does a
    // changed default.
    EXPECT_EQ(model::compact_text(commands::strategy_default(true, "binance", "BTCUSDT")),
              R"({"schemaVersion":1,"name":"Grid","exchangeId":"binance","market":"futures",)"
              R"("symbol":"BTCUSDT","side":"neutral","budget":1000.0,"leverage":1,)"
              R"("start":{"type":"immediately"},"restart":{"cooldownMin":0,"maxCycles":null,)"
              R"("afterStop":true,"afterLiquidation":false,"priceBand":null,"endAtMs":null},)"
              R"("maxDrawdownPct":25.0,"pauseOnBtcBreak":true,"portfolioBreaker":true,)"
              R"("params":{"kind":"grid","range":{"type":"relative","lowerPct":8.0,)"
              R"("upperPct":8.0},"nGrids":16,"spacing":"geom","stopOutPct":null,)"
              R"("trailingUp":false,"trailUpLimit":null,"takeProfitPct":null,)"
              R"("maxDurationMin":null,"stopMarginPct":20.0},"presetId":null})");
    // An empty exchange is passed through as it is, not replaced by a default.
    EXPECT_EQ(g["exchangeId"], "");
    const auto d = commands::strategy_default(false, "binance", "ETHUSDT");
    EXPECT_EQ(d.name, "DCA");
    EXPECT_EQ(*d.params.dca(), commands::dca_long_classic_params());
    // validate returns something only when it finds a problem, so false means the defaults can be
    // used unchanged.
    EXPECT_FALSE(validate::validate(d, 1));
    EXPECT_FALSE(validate::validate(commands::strategy_default(true, "binance", "BTCUSDT"), 1));
}

TEST_F(StrategyCommands, ProvenanceKeepsOnlyAMatchingPreset) {
    commands::PresetRef btc{"dca_long_btc", dca_cfg(), true};
    commands::PresetRef tight{"grid_neutral_tight", grid_cfg(), false};
    std::vector<commands::PresetRef> presets{btc, tight};
    auto c = dca_cfg();
    c.preset_id = "dca_long_btc";
    // Name and budget may differ from the preset without losing its id. A different symbol, tried
    // next, loses it for this preset.
    c.name = "other";
    c.budget = 500;
    EXPECT_EQ(commands::with_provenance(c, presets).preset_id, "dca_long_btc");
    c.symbol = "ETHUSDT";
    EXPECT_FALSE(commands::with_provenance(c, presets).preset_id);
    auto g = grid_cfg();
    g.preset_id = "grid_neutral_tight";
    // The margin stop is swapped for a stop-out. At 3 the configuration still counts as this
    // preset, at 5 it does not, so the value of the stop matters and not just its kind.
    grid_of(g).stop_margin_pct.reset();
    grid_of(g).stop_out_pct = 3.0;
    EXPECT_EQ(commands::with_provenance(g, presets).preset_id, "grid_neutral_tight");
    grid_of(g).stop_out_pct = 5.0;
    EXPECT_FALSE(commands::with_provenance(g, presets).preset_id);
    // An id that is not in the list is cleared, so a configuration cannot claim a preset nobody
    // knows.
    g.preset_id = "nope";
    EXPECT_FALSE(commands::with_provenance(g, presets).preset_id);
}

// A preset fitted to a smaller budget (fewer safety orders or grid
// intervals, as Use preset does) is still made from it; more orders, or any
// other change, is not.
TEST_F(StrategyCommands, ProvenanceKeepsAPresetFittedToFewerOrders) {
    commands::PresetRef dca{"dca_long_classic", dca_cfg(), false};
    commands::PresetRef grid{"grid_neutral_tight", grid_cfg(), false};
    const std::vector<commands::PresetRef> presets{dca, grid};
    struct Row {
        const char* what;
        bool grid;
        // Negative means fewer orders. The -100 row goes far below zero on purpose, to reach the
        // case with no safety orders left.
        int change;  // to the order count
        bool other;  // another parameter changed too
        bool kept;
    };
    const Row rows[] = {
        {"one safety order fewer", false, -1, false, true},
        {"no safety order left", false, -100, false, true},
        {"a safety order more", false, +1, false, false},
        {"fewer safety orders and another take profit", false, -1, true, false},
        {"grid intervals fewer", true, -14, false, true},
        {"grid intervals more", true, +2, false, false},
    };
    for (const auto& r : rows) {
        auto c = r.grid ? grid_cfg() : dca_cfg();
        c.preset_id = r.grid ? "grid_neutral_tight" : "dca_long_classic";
        if (r.grid) {
            // There is no clamp here, so the fixture must have more than 14 intervals; otherwise
            // the -14 row would wrap round to a huge count and test the opposite.
            grid_of(c).n_grids = static_cast<uint16_t>(grid_of(c).n_grids + r.change);
            if (r.other) grid_of(c).spacing = model::Spacing::Arith;
        } else {
            auto& d = *c.params.dca();
            // The sum is computed as int and clamped before the cast. Unclamped, 5 - 100 = -95
            // would become 161 in a uint8_t, which means more orders, not none.
            d.max_so = static_cast<uint8_t>(std::clamp(d.max_so + r.change, 0, 255));
            // One order fewer is accepted on its own, so in this row the changed take profit must
            // be what loses the preset.
            if (r.other) d.tp_pct += 1;
        }
        EXPECT_EQ(commands::with_provenance(c, presets).preset_id.has_value(), r.kept) << r.what;
    }
}

TEST_F(StrategyCommands, ApplyStopWithoutAnOpenCycleReportsThePlannedStop) {
    struct Row {
        model::Side side;
        uint8_t leverage;
        // The distance is the 20 % margin loss divided by the leverage: 20 / 10 = 2, 20 / 1 = 20
        // and 20 / 5 = 4. The loss column is that distance times the leverage, so it stays at 20.
        double distance, loss;
        bool capped;
    };
    const std::vector<Row> rows = {
        {model::Side::Long, 10, 2, 20, false},
        {model::Side::Long, 1, 20, 20, false},
        {model::Side::Short, 5, 4, 20, false},
    };
    // Leverages at which 20 % of margin lies past 80 % of the way to
    // liquidation (short 30x, long 35x) are refused by the check first.
    level = RiskLevel::Greedy;
    for (const auto& r : rows) {
        auto c = grid_cfg();
        c.side = r.side;
        // The bot is created at leverage 1 to pass the checks at creation, and the row's leverage
        // is then put straight into the manager.
        c.leverage = 1;
        grid_of(c).stop_margin_pct.reset();
        const std::string id = create(c);
        auto bot = *manager->bot(id);
        bot.config.leverage = r.leverage;  // beyond what a check would let in
        manager->put_bot(bot);
        // The limit is raised so that the leverage ceiling cannot refuse the call before the stop
        // distance is worked out.
        env->limits = [] {
            auto l = risk::model::limits_for(RiskLevel::Greedy);
            l.max_leverage = 255;
            return l;
        };
        auto v = commands::strategy_apply_stop(*env, id);
        ASSERT_TRUE(v.ok()) << int(r.leverage) << " " << v.error();
        EXPECT_FALSE(v->applied_to_open);
        EXPECT_NEAR(v->distance_pct, r.distance, 1e-9) << int(r.leverage);
        EXPECT_NEAR(v->margin_loss_pct, r.loss, 1e-9) << int(r.leverage);
        EXPECT_EQ(v->capped_by_liquidation, r.capped) << int(r.leverage);
        // Without a cycle there is no entry to measure from, so the stop is reported as a distance
        // and has no price yet.
        EXPECT_EQ(v->price, std::nullopt);
        // The first call has already set the stop, so repeating it is refused and does not stack a
        // second one.
        EXPECT_EQ(commands::strategy_apply_stop(*env, id).error(), "stopAlreadySet");
        (void)commands::strategy_archive(*env, id);
    }
}

TEST_F(StrategyCommands, ApplyStopOnAnOpenCycleAlreadyPast) {
    auto c = dca_cfg();
    // At 10x a 20 % margin loss is a price move of 20 / 10 = 2 %.
    c.leverage = 10;
    dca_of(c).stop_margin_pct.reset();
    // With no safety orders the average entry stays at the base fill, which makes the expected
    // stop price easy to work out.
    dca_of(c).max_so = 0;
    level = RiskLevel::Ambitious;
    const std::string id = create(c);
    auto bot = *manager->bot(id);
    auto cyc = open_cycle(bot, bar(0, 100, 100, 100, 100));
    // The cycle is handed to the manager directly, so the test does not need to run the bot up to
    // its first fill.
    manager->put_state(bot, cyc, venue::PaperVenue{});
    price = 97;  // a 2 % stop below an entry near 100 is at about 98
    auto v = commands::strategy_apply_stop(*env, id);
    ASSERT_FALSE(v.ok());
    EXPECT_TRUE(v.error().starts_with("stopPricePast|")) << v.error();
    // The refusal comes before the configuration is touched; otherwise the bot would keep a stop
    // the caller was told had failed.
    EXPECT_FALSE(manager->bot(id)->config.params.dca()->stop_margin_pct);
    price = 100;
    auto ok = commands::strategy_apply_stop(*env, id);
    ASSERT_TRUE(ok.ok()) << ok.error();
    EXPECT_TRUE(ok->applied_to_open);
    EXPECT_NEAR(*ok->price, *ok->avg_entry * 0.98, 1e-6);
    EXPECT_EQ(manager->notes().back().key, "stopApplied");
    // With a cycle open the change is saved through persist_cycle, the hook replaced in the next
    // test, so the copy read by stored_bot still has no stop.
    EXPECT_EQ(stored_bot(id)->config.params.dca()->stop_margin_pct, std::nullopt);
}

TEST_F(StrategyCommands, AStopOnAnOpenCycleTheStoreRefusesIsPutBack) {
    auto c = dca_cfg();
    c.leverage = 10;
    dca_of(c).stop_margin_pct.reset();
    dca_of(c).max_so = 0;
    level = RiskLevel::Ambitious;
    const std::string id = create(c);
    auto bot = *manager->bot(id);
    const auto cyc = open_cycle(bot, bar(0, 100, 100, 100, 100));
    manager->put_state(bot, cyc, venue::PaperVenue{});
    // Only the save of the cycle is replaced. Its message has to reach the caller word for word,
    // which shows the failure came from here.
    env->persist_cycle = [this](const model::StrategyBot&, const venue::PaperVenue&,
                                const cycle::CycleState&) -> Status {
        if (fail_writes) return Err{"disk I/O error"};
        return {};
    };
    fail_writes = true;
    auto v = commands::strategy_apply_stop(*env, id);
    fail_writes = false;
    ASSERT_FALSE(v.ok());
    EXPECT_EQ(v.error(), "disk I/O error");
    EXPECT_FALSE(manager->bot(id)->config.params.dca()->stop_margin_pct);
    // The cycle is taken out to compare it with the one put in: after a failed save both the
    // configuration and the cycle must be as before.
    auto held = manager->take_state(id);
    ASSERT_TRUE(held && held->cycle);
    EXPECT_EQ(*held->cycle, cyc);
    // The state has to go back before the retry, which shows that the failed attempt left nothing
    // behind to block a later one.
    manager->put_state(held->bot, held->cycle, held->venue.value_or(venue::PaperVenue{}));
    EXPECT_TRUE(commands::strategy_apply_stop(*env, id).ok());
    EXPECT_EQ(manager->bot(id)->config.params.dca()->stop_margin_pct, 20.0);
}

TEST_F(StrategyCommands, CloseModesAndStop) {
    const std::string id = create();
    // Only the exact lower-case word market is accepted, and the mode is checked even though the
    // bot is not running.
    for (const char* mode : {"limit", "Market", ""})
        EXPECT_EQ(commands::strategy_close(*env, id, mode).error(), "closeModeUnsupported");
    ASSERT_TRUE(commands::strategy_start(*env, id).ok());
    // No cycle is open, so there is nothing to sell: the bot just goes to stopped, and the stored
    // copy has to say so too.
    auto v = commands::strategy_close(*env, id, "market");
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(v->run_state, "stopped");
    EXPECT_EQ(stored_bot(id)->run_state, BotRunState::Stopped);
    auto bot = *manager->bot(id);
    manager->put_state(bot, open_cycle(bot, bar(0, 100, 100, 100, 100)), venue::PaperVenue{});
    // Closing an open cycle needs a price. Without one the call is refused and the cycle stays
    // open, so the position is not lost from the books.
    price.reset();
    EXPECT_EQ(commands::strategy_close(*env, id, "market").error(), "priceUnavailable");
    EXPECT_TRUE(manager->has_open_cycle(id));
}

TEST_F(StrategyCommands, ViewsAndDetail) {
    EXPECT_TRUE(views(*manager, now).empty());
    EXPECT_EQ(commands::strategy_detail(*manager, "sb_nope", now).error(), "botUnknown");
    const std::string id = create();
    auto bot = *manager->bot(id);
    // Both bots get the same creation time, which leaves the id as the only thing that can decide
    // their order.
    bot.created_at = 5;
    manager->put_bot(bot);
    auto other = bot;
    other.id = "sb_222222222222";  // sorts before any fresh id
    manager->put_bot(other);
    auto list = views(*manager, now);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, "sb_222222222222");  // equal createdAt: by id
    const Json j = list[1];
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    // The keys are compared in order, so adding a field to the view means adding it here at the
    // same place.
    EXPECT_EQ(keys, (std::vector<std::string>{"id",
                                              "kind",
                                              "name",
                                              "exchangeId",
                                              "symbol",
                                              "side",
                                              "market",
                                              "leverage",
                                              "paper",
                                              "runState",
                                              "acceptingNewCycles",
                                              "heldBy",
                                              "waiting",
                                              "pauseReason",
                                              "reduceOnly",
                                              "mirrorResumes",
                                              "budget",
                                              "realizedQuote",
                                              "realizedPct",
                                              "mtmPct",
                                              "equity",
                                              "drawdownPct",
                                              "maxDrawdownPct",
                                              "cyclesDone",
                                              "deadReason",
                                              "stopPause",
                                              "createdAt",
                                              "presetId",
                                              "markPrice",
                                              "markTs",
                                              "openCycle",
                                              "lastNote",
                                              "utilisationInPosition",
                                              "utilisationCommitted"}));
    EXPECT_EQ(j["markPrice"], nullptr);
    EXPECT_EQ(j["utilisationInPosition"], 0.0);

    // Stopped with a pause reason and no cycle: shown stopped, reason kept.
    manager->set_paused(id, "priceStale");
    EXPECT_EQ(view(*manager, id, now)->run_state, "stopped");
    EXPECT_EQ(view(*manager, id, now)->pause_reason, "priceStale");
    manager->set_paused(id, std::nullopt);
    // A short DCA cycle shows a negative quantity, and the stop pause only
    // while stopped.
    bot.config.side = model::Side::Short;
    bot.stop_pause = model::StopPause{};
    // The bot itself is still stopped. The open cycle alone makes the view say inCycle, and that
    // in turn hides the stop pause set just above.
    manager->put_state(bot, open_cycle(bot, bar(0, 100, 100, 100, 100)), venue::PaperVenue{});
    auto v = *view(*manager, id, now);
    EXPECT_EQ(v.run_state, "inCycle");
    ASSERT_TRUE(v.open_cycle);
    EXPECT_LT(v.open_cycle->signed_qty, 0);
    EXPECT_EQ(v.stop_pause, std::nullopt);
    EXPECT_EQ(v.open_cycle->unrealized_quote, 0);  // no mark
    auto d = commands::strategy_detail(*manager, id, now);
    ASSERT_TRUE(d.ok());
    EXPECT_EQ(Json(*d).begin().key(), "view");
}
