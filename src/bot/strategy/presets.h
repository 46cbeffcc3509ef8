#pragma once
// The thirteen built-in strategy presets: a configuration template without
// a symbol, its verdict, the market situation it is meant for, and the
// universe and capital model it was studied under. Fixed data; nothing here
// depends on time, settings or the store.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bot/strategy/model/config.h"
#include "platform/json.h"

namespace vorlo::bot::strategy::presets {

// One built-in preset's stored fields; the universe and the historical
// study are carried whole as their owners wrote them.
struct Preset {
    std::string id;
    std::string verdict;
    std::vector<std::string> fail_reasons;
    std::string situation;
    std::optional<std::string> note;
    model::StrategyConfig config;
    std::string capital_model;
    Json universe = Json::object();
    Json history = Json::object();
};

// The symbols a preset was studied on.
struct Universe {
    std::string rule = "topUsdtPerpsByQuoteVolume";  // or "btcOnly"
    uint32_t rank_from = 1;                          // "rankFrom", 1 = the largest
    uint32_t top_n = 5;                              // "topN"
    uint32_t volume_window_days = 90;                // "volumeWindowDays"
    std::string reselect = "monthly";                // "reselect"
    std::vector<std::string> exclude;                // "exclude"
};
void to_json(Json& j, const Universe& v);

// One data split of a stored study.
struct SplitResult {
    std::string split;                                 // "split": "train", "valid", "test"
    double mean_per_bot_month_pct = 0;                 // "meanPerBotMonthPct"
    double ci95_low_pct = 0;                           // "ci95LowPct"
    double ci95_high_pct = 0;                          // "ci95HighPct"
    uint32_t months_positive = 0;                      // "monthsPositive"
    uint32_t months = 0;                               // "months"
    std::optional<double> one_bot_return_per_day_pct;  // "oneBotReturnPerDayPct"
};
void to_json(Json& j, const SplitResult& v);

// A later re-read of the test window.
struct Recheck {
    std::string run_on;                 // "runOn"
    std::string test_window_end;        // "testWindowEnd"
    std::string partial_month;          // "partialMonth"
    double partial_month_days = 0;      // "partialMonthDays"
    double partial_month_mean_pct = 0;  // "partialMonthMeanPct"
    std::string next_read;              // "nextRead"
};
void to_json(Json& j, const Recheck& v);

// A study by calendar month.
struct MonthEndStudy {
    std::string run_on;                         // "runOn"
    std::string first_month, last_month;        // "firstMonth", "lastMonth"
    uint32_t months = 0;                        // "months"
    uint32_t months_positive = 0;               // "monthsPositive"
    uint32_t bot_months = 0;                    // "botMonths"
    double mean_per_bot_month_pct = 0;          // "meanPerBotMonthPct"
    std::string worst_month;                    // "worstMonth"
    double worst_month_pct = 0;                 // "worstMonthPct"
    double worst_bot_drawdown_pct = 0;          // "worstBotDrawdownPct"
    uint32_t liquidated_bots = 0;               // "liquidatedBots"
    uint32_t liquidated_bots_if_left_open = 0;  // "liquidatedBotsIfLeftOpen"
    std::string reference_id;                   // "referenceId"
    double reference_mean_pct = 0;              // "referenceMeanPct"
    uint32_t months_ahead_of_reference = 0;     // "monthsAheadOfReference"
};
void to_json(Json& j, const MonthEndStudy& v);

// The stored offline study of a preset's configuration; fixed data.
struct HistoricalSimulation {
    std::string label = "historicalSimulation";         // "label"
    std::string simulator = "botsim";                   // "simulator"
    std::string bar_interval = "1h";                    // "barInterval"
    double maker_fee_pct = 0.02;                        // "makerFeePct"
    double taker_fee_pct = 0.05;                        // "takerFeePct"
    double slippage_pct = 0.02;                         // "slippagePct"
    std::string fill_rule = "conservativeIntrabar";     // "fillRule"
    std::vector<SplitResult> splits;                    // "splits": train, valid, test
    std::optional<uint32_t> test_bots;                  // "testBots"
    std::optional<double> test_share_bots_positive;     // "testShareBotsPositive"
    std::optional<double> test_worst_bot_drawdown_pct;  // "testWorstBotDrawdownPct"
    std::optional<double> test_mean_at_taker010_pct;    // "testMeanAtTaker010Pct"
    std::optional<double> test_sign_test_p;             // "testSignTestP"
    std::optional<double> bonferroni_bar;               // "bonferroniBar"
    std::optional<double> one_bot_worst_drawdown_pct;   // "oneBotWorstDrawdownPct"
    std::optional<double> one_bot_median_drawdown_pct;  // "oneBotMedianDrawdownPct"
    std::optional<uint32_t> max_deal_days;              // "maxDealDays"
    std::optional<uint32_t> open_deals_at_data_end;     // "openDealsAtDataEnd"
    uint32_t liquidations = 0;                          // "liquidations"
    uint32_t stopped_deals = 0;                         // "stoppedDeals"
    std::optional<Recheck> recheck;                     // "recheck"
    std::optional<MonthEndStudy> month_end;             // "monthEnd"
};
void to_json(Json& j, const HistoricalSimulation& v);

// The stored study of the preset with this id; an empty study for an id
// that is not a preset's.
HistoricalSimulation study(const std::string& id);

// The template every preset but the classic one starts from.
model::StrategyConfig template_config(const std::string& name, const std::string& id,
                                      model::Side side, model::StrategyParams params);
// The classic DCA long ladder, also the default DCA configuration.
Preset dca_long_classic();
// All presets, ready ones first, each group in building order.
std::vector<Preset> all();
// (id, "dca" or "grid") of each preset, in the order of all().
std::vector<std::pair<std::string, std::string>> kinds();

}  // namespace vorlo::bot::strategy::presets
