// The stored offline studies of the built-in presets: fixed numbers, carried
// to the page beside each preset.
#include <map>

#include "bot/strategy/model/read_util.h"
#include "bot/strategy/presets.h"

namespace vorlo::bot::strategy::presets {

namespace {

using model::opt_json;
using std::nullopt;

// The rows of kRows fill this struct by position, so the order of the fields is part of the data.
// Swapping two fields of the same type would still compile and would move numbers to the wrong
// name. A figure the study lacks is written as nullopt rather than 0, which would read as a
// measured result.
struct Scalars {
    std::optional<uint32_t> test_bots;
    // share_positive is a fraction, not a percentage: 0.975 of 40 bots is 39 bots. sign_p agrees
    // with a one-sided sign test on the months of the test split. 8 positive months of 8 give
    // 1/256 = 0.0039, and 6 of 8 give 37/256 = 0.1445. The first lies below the bonferroni value
    // of its row, the second well above it.
    std::optional<double> share_positive, worst_dd, mean_at_taker010, sign_p, bonferroni;
    std::optional<double> one_bot_worst_dd, one_bot_median_dd;
    std::optional<uint32_t> max_deal_days, open_deals;
    // Plain counts, so zero means that none happened and not that the figure is missing.
    uint32_t liquidations = 0, stopped = 0;
};

// lo and hi bound the mean, and pos counts the positive months out of months, so pos can't exceed
// months. The values are again given by position.
struct Split3 {
    double mean, lo, hi;
    uint32_t pos, months;
    // Kept last and with a default so that a row can stop after months. Only dca_long_classic
    // gives a sixth value, and the other rows leave it unset.
    std::optional<double> per_day = nullopt;
};

// The three splits stand in the order train, valid, test and carry no name of their own, so a row
// with two of them exchanged would be published under the wrong names.
struct Row {
    const char* id;
    Scalars s;
    Split3 train, valid, test;
};

// One row per preset with splits, in the order of the study table.
const Row kRows[] = {
    {"dca_long_classic",
     {40, 1.0, -20.7, 1.95, 0.0039, 0.00625, -46.8, -16.6, 329, 5, 0, 0},
     {2.93, 2.34, 3.44, 7, 7, 0.054},
     {1.86, 0.82, 2.96, 7, 7, 0.022},
     {1.9, 1.38, 2.44, 8, 8, 0.038}},
    {"dca_long_safe",
     {40, 1.0, -15.8, nullopt, 0.0039, 0.00417, nullopt, nullopt, 330, 3, 0, 0},
     {2.19, 1.74, 2.57, 7, 7},
     {1.69, 1.24, 2.17, 7, 7},
     {1.45, 1.08, 1.84, 8, 8}},
    {"dca_long_quick",
     {40, 0.975, -38.2, nullopt, 0.0039, 0.00417, nullopt, nullopt, 654, 17, 0, 0},
     {-0.24, -5.93, 5.32, 4, 7},
     {-6.84, -21.01, 3.16, 3, 7},
     {5.63, 4.28, 7.01, 8, 8}},
    {"dca_long_btc",
     {8, 1.0, -16.0, nullopt, 0.0039, 0.00417, nullopt, nullopt, 339, 2, 0, 0},
     {3.04, 2.26, 3.86, 7, 7},
     {-0.58, -4.99, 1.89, 6, 7},
     {1.94, 1.33, 2.55, 8, 8}},
    {"dca_long_alts",
     {80, 0.887, -97.2, nullopt, 0.9648, 0.00417, nullopt, nullopt, 663, 26, 0, 0},
     {1.28, -5.61, 5.18, 6, 7},
     {0.16, -3.87, 3.4, 5, 7},
     {-2.89, -6.38, 0.47, 2, 8}},
    {"dca_long_stop",
     {40, 0.925, -26.9, nullopt, 0.1445, 0.00417, nullopt, nullopt, 106, 4, 0, 16},
     {2.82, 0.27, 5.27, 6, 7},
     {-2.87, -10.18, 3.31, 4, 7},
     {2.06, 0.12, 3.7, 6, 8}},
    {"dca_short_classic",
     {40, 0.675, -100.4, nullopt, 0.8555, 0.00417, nullopt, nullopt, 226, 11, 4, 0},
     {1.7, -6.58, 8.8, 5, 7},
     {4.75, 4.07, 5.48, 7, 7},
     {-8.61, -20.47, 0.87, 3, 8}},
    {"dca_short_safe",
     {40, 0.625, -100.0, nullopt, 0.8555, 0.00417, nullopt, nullopt, 220, 13, 2, 0},
     {3.07, 2.33, 3.69, 7, 7},
     {2.06, 1.73, 2.46, 7, 7},
     {-6.72, -15.03, -0.14, 3, 8}},
    {"grid_neutral",
     {40, 0.475, -34.1, nullopt, 0.6367, 0.00417, nullopt, nullopt, 14, 3, 0, 264},
     {-3.0, -5.7, -0.48, 2, 7},
     {-2.62, -5.56, 0.21, 2, 7},
     {-2.43, -5.92, 0.85, 4, 8}},
    {"grid_neutral_tight",
     {40, 0.325, -50.2, nullopt, 1.0, 0.00417, nullopt, nullopt, 7, 0, 0, 891},
     {-12.13, -16.41, -7.99, 0, 7},
     {-8.68, -10.65, -6.83, 0, 7},
     {-6.26, -10.32, -2.72, 0, 8}},
    {"grid_long_trail",
     {40, 0.6, -40.1, nullopt, 0.3633, 0.00417, nullopt, nullopt, 30, 4, 0, 98},
     {-5.38, -13.09, 0.11, 3, 7},
     {-5.01, -12.32, 2.09, 2, 7},
     {1.22, -6.64, 8.17, 5, 8}},
    {"grid_short",
     {40, 0.375, -48.4, nullopt, 0.9648, 0.00417, nullopt, nullopt, 14, 3, 0, 264},
     {-1.26, -5.04, 3.3, 2, 7},
     {-0.33, -7.25, 6.06, 4, 7},
     {-5.05, -11.38, 0.09, 2, 8}},
};

// Adds the name that Split3 doesn't hold. The values are passed by position, so this call has to
// follow any change in the field order of SplitResult.
SplitResult split(const char* name, const Split3& s) {
    return SplitResult{name, s.mean, s.lo, s.hi, s.pos, s.months, s.per_day};
}

}  // namespace

// Replaces whatever j held before with a fresh object. The key names are what readers of the JSON
// depend on, so renaming one is a change for them too, while the C++ field names are free to
// change.
void to_json(Json& j, const SplitResult& v) {
    j = Json::object();
    j["split"] = v.split;
    j["meanPerBotMonthPct"] = v.mean_per_bot_month_pct;
    j["ci95LowPct"] = v.ci95_low_pct;
    j["ci95HighPct"] = v.ci95_high_pct;
    j["monthsPositive"] = v.months_positive;
    j["months"] = v.months;
    // The key is written for a split without a daily figure as well, so the shape of the object
    // doesn't vary from preset to preset.
    j["oneBotReturnPerDayPct"] = opt_json(v.one_bot_return_per_day_pct);
}

void to_json(Json& j, const Recheck& v) {
    j = Json::object();
    j["runOn"] = v.run_on;
    j["testWindowEnd"] = v.test_window_end;
    j["partialMonth"] = v.partial_month;
    j["partialMonthDays"] = v.partial_month_days;
    j["partialMonthMeanPct"] = v.partial_month_mean_pct;
    j["nextRead"] = v.next_read;
}

// Here months is the number of calendar months and botMonths the number of bot results behind the
// mean. The stored study has 115 bot months over 23 months, which is five bots a month on average.
void to_json(Json& j, const MonthEndStudy& v) {
    j = Json::object();
    j["runOn"] = v.run_on;
    j["firstMonth"] = v.first_month;
    j["lastMonth"] = v.last_month;
    j["months"] = v.months;
    j["monthsPositive"] = v.months_positive;
    j["botMonths"] = v.bot_months;
    j["meanPerBotMonthPct"] = v.mean_per_bot_month_pct;
    j["worstMonth"] = v.worst_month;
    j["worstMonthPct"] = v.worst_month_pct;
    j["worstBotDrawdownPct"] = v.worst_bot_drawdown_pct;
    j["liquidatedBots"] = v.liquidated_bots;
    j["liquidatedBotsIfLeftOpen"] = v.liquidated_bots_if_left_open;
    j["referenceId"] = v.reference_id;
    j["referenceMeanPct"] = v.reference_mean_pct;
    j["monthsAheadOfReference"] = v.months_ahead_of_reference;
}

// study() sets none of the label, simulator, interval, fee, slippage and fill rule fields, so
// these show what HistoricalSimulation itself starts with and are the same for each preset.
void to_json(Json& j, const HistoricalSimulation& v) {
    j = Json::object();
    j["label"] = v.label;
    j["simulator"] = v.simulator;
    j["barInterval"] = v.bar_interval;
    j["makerFeePct"] = v.maker_fee_pct;
    j["takerFeePct"] = v.taker_fee_pct;
    j["slippagePct"] = v.slippage_pct;
    j["fillRule"] = v.fill_rule;
    j["splits"] = v.splits;
    j["testBots"] = opt_json(v.test_bots);
    j["testShareBotsPositive"] = opt_json(v.test_share_bots_positive);
    j["testWorstBotDrawdownPct"] = opt_json(v.test_worst_bot_drawdown_pct);
    j["testMeanAtTaker010Pct"] = opt_json(v.test_mean_at_taker010_pct);
    j["testSignTestP"] = opt_json(v.test_sign_test_p);
    j["bonferroniBar"] = opt_json(v.bonferroni_bar);
    j["oneBotWorstDrawdownPct"] = opt_json(v.one_bot_worst_drawdown_pct);
    j["oneBotMedianDrawdownPct"] = opt_json(v.one_bot_median_drawdown_pct);
    j["maxDealDays"] = opt_json(v.max_deal_days);
    j["openDealsAtDataEnd"] = opt_json(v.open_deals_at_data_end);
    j["liquidations"] = v.liquidations;
    j["stoppedDeals"] = v.stopped_deals;
    // An absent recheck is written as an explicit null, so the key is there in both cases. Both
    // branches are wrapped in Json because the conditional needs one common type.
    j["recheck"] = v.recheck ? Json(*v.recheck) : Json(nullptr);
    j["monthEnd"] = v.month_end ? Json(*v.month_end) : Json(nullptr);
}

// Builds the study in two steps: first the table row, then the extra studies tied to single ids.
// An id known to neither step is no error and returns the struct as it was constructed, with no
// splits added.
HistoricalSimulation study(const std::string& id) {
    HistoricalSimulation h;
    for (const auto& r : kRows) {
        // The std::string comparison goes by content, not by pointer. The loop runs on after a
        // match, so ids have to stay unique in kRows: a second row with the same id would replace
        // the values of the first.
        if (id != r.id) continue;
        const auto& s = r.s;
        // This order is also the order of the splits array in the JSON.
        h.splits = {split("train", r.train), split("valid", r.valid), split("test", r.test)};
        h.test_bots = s.test_bots;
        h.test_share_bots_positive = s.share_positive;
        h.test_worst_bot_drawdown_pct = s.worst_dd;
        h.test_mean_at_taker010_pct = s.mean_at_taker010;
        h.test_sign_test_p = s.sign_p;
        h.bonferroni_bar = s.bonferroni;
        h.one_bot_worst_drawdown_pct = s.one_bot_worst_dd;
        h.one_bot_median_drawdown_pct = s.one_bot_median_dd;
        h.max_deal_days = s.max_deal_days;
        h.open_deals_at_data_end = s.open_deals;
        h.liquidations = s.liquidations;
        h.stopped_deals = s.stopped;
    }
    // A recheck stands beside the table figures and changes none of them: the test split set above
    // keeps its own mean and month count. The partial month covers 8.5 days, which is why it is
    // kept apart from the full months.
    if (id == "dca_long_classic")
        h.recheck = Recheck{"2026-10-09", "2026-09-27", "2026-10", 8.5, -0.44, "2026-11-01"};
    if (id == "dca_long_safe")
        h.recheck = Recheck{"2026-10-09", "2026-09-27", "2026-10", 8.5, -0.14, "2026-11-01"};
    // This id has no row in kRows, so its splits stay empty and the month-end study is all it
    // gets. The designated initialisers have to keep the declaration order of MonthEndStudy. The
    // mean is 0.11 points above the reference (0.64 against 0.53), although only 11 of the 23
    // months were ahead of it.
    if (id == "dca_long_steady")
        h.month_end = MonthEndStudy{.run_on = "2026-11-26",
                                    .first_month = "2024-12",
                                    .last_month = "2026-10",
                                    .months = 23,
                                    .months_positive = 20,
                                    .bot_months = 115,
                                    .mean_per_bot_month_pct = 0.64,
                                    .worst_month = "2026-01",
                                    .worst_month_pct = -2.88,
                                    .worst_bot_drawdown_pct = -14.9,
                                    .liquidated_bots = 0,
                                    .liquidated_bots_if_left_open = 0,
                                    .reference_id = "dca_long_classic",
                                    .reference_mean_pct = 0.53,
                                    .months_ahead_of_reference = 11};
    return h;
}

}  // namespace vorlo::bot::strategy::presets
