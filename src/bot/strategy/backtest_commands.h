#pragma once
// The page's backtest commands: a configuration replayed over candle
// history from the product web service, the stored runs, the budget floor
// over a window, the grid suggestion, the multi-start check and the crash
// replay. Also their shared front half: the window rule, the run token, the
// history fetch with its progress events, and the preparation of bars,
// funding, order rules and the data-quality record.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bot/engine/service.h"
#include "bot/strategy/backtest/run.h"
#include "bot/strategy/engine.h"
#include "bot/strategy/manager/budget.h"
#include "bot/strategy/manager/env.h"
#include "bot/strategy/robust.h"
#include "bot/strategy/store/backtest.h"
#include "bot/strategy/suggest.h"
#include "platform/command/registry.h"
#include "platform/events.h"
#include "platform/http.h"
#include "platform/json.h"
#include "platform/result.h"

namespace vorlo::bot::strategy::backtests {

using store::backtest::BacktestData;

inline constexpr uint64_t kMaxWindowMs = 94'867'200'000;  // 1098 days
inline constexpr uint64_t kWindowIntervals = 8'999;       // per history request
// Bounds on one history page, which comes from outside.
inline constexpr size_t kMaxPageBytes = 4 << 20;
inline constexpr size_t kMaxPageCandles = 10'000;

// The last two-year hourly history the crash replay fetched.
struct CrashHistory {
    std::string symbol;
    model::MarketKind market = model::MarketKind::Futures;
    uint64_t fetched_at = 0;
    std::vector<model::Bar> bars;
    BacktestData data;
};

struct BacktestEnv {
    // Risk limits, clock, data directory, Binance rules and prices, store.
    commands::Env& strategy;
    // The product web service and the signed-in user's tokens.
    bot::engine::ServiceSession& session;
    // A client for one history fetch (30 s a request).
    std::function<std::unique_ptr<http::Transport>()> history_client;
    // Binance's funding-rate history, one page.
    engine::FundingFetch funding;
    // Where "backtest:progress" goes; none: nowhere.
    EventSink* events = nullptr;

    std::mutex crash_mu;
    std::optional<CrashHistory> crash;
};

// ---- window rule, run token, run id

// The length of "15m", "1h", "4h" or "1d"; none for any other text.
std::optional<uint64_t> interval_ms(std::string_view interval);
struct Window {
    uint64_t start_ms = 0;
    uint64_t end_ms = 0;
};
// Both ends on the interval grid, the end cut to now; "windowInvalid",
// "windowTooLong".
Result<Window> window_rule(uint64_t bar_ms, uint64_t start_ms, uint64_t end_ms, uint64_t now_ms);
// ASCII letters, digits, "-" and "_", at most 64.
std::string clean_token(const std::optional<std::string>& token);
std::string run_id_from_bytes(const uint8_t (&bytes)[16]);
std::string new_run_id();
// "2024-03-01T00:00:00Z".
std::string rfc3339(uint64_t ms);

// ---- history and preparation

// Symbol and market replaced, name trimmed, validated against the risk
// level's leverage ceiling; the refusal as "code|field|detail".
Result<model::StrategyConfig> run_config(const BacktestEnv& env, const model::StrategyConfig& cfg,
                                         const std::string& symbol, model::MarketKind market);

struct Fetched {
    std::vector<backtest::Candle> candles;
    BacktestData data;
};
Result<Fetched> fetch_all(BacktestEnv& env, const std::string& symbol, model::MarketKind market,
                          const std::string& interval, uint64_t bar_ms, uint64_t start_ms,
                          uint64_t end_ms, const std::string& run_token);

struct PreparedRun {
    BacktestData data;
    std::optional<backtest::OrderRules> rules;
    std::vector<model::Bar> bars;
};
Result<PreparedRun> prepare(BacktestEnv& env, const model::StrategyConfig& cfg,
                            const std::string& interval, uint64_t bar_ms, uint64_t start_ms,
                            uint64_t end_ms, const std::string& run_token, uint64_t now_ms);

// ---- the commands

struct RunArgs {
    model::StrategyConfig config;
    std::string symbol;
    model::MarketKind market = model::MarketKind::Futures;
    std::string interval;
    uint64_t start_ms = 0;
    uint64_t end_ms = 0;
    std::optional<std::string> run_token;
    std::optional<double> holdout_pct;
    std::optional<uint32_t> starts;  // the multi-start check only
};

Result<store::backtest::BacktestRun> backtest_run(BacktestEnv& env, const RunArgs& a);
Result<std::vector<store::backtest::BacktestRunSummary>> backtest_list(BacktestEnv& env);
Result<store::backtest::BacktestRun> backtest_get(BacktestEnv& env, const std::string& id);
Status backtest_delete(BacktestEnv& env, const std::string& id);
Result<uint64_t> backtest_delete_all(BacktestEnv& env);

struct Recorded {
    bool ok = false;
    uint32_t tried_settings = 0;
};
struct RecordArgs {
    const model::StrategyConfig& config;
    std::string settings_hash;
    std::string mode;  // "single" or "multiStart"
    std::optional<double> holdout_pct;
    std::optional<std::string> run_id;
    std::string interval;
    uint64_t start_ms = 0, end_ms = 0;
    bool holdout_present = false;
    robust::PeriodResult tuning;
    std::optional<robust::PeriodResult> held;
    uint64_t now_ms = 0;
};
// One ledger row; not ok when it could not be written.
Recorded record(BacktestEnv& env, const RecordArgs& a);

Result<commands::BudgetFloor> backtest_budget_floor(BacktestEnv& env,
                                                    const model::StrategyConfig& cfg,
                                                    const std::string& symbol,
                                                    model::MarketKind market, uint64_t start_ms,
                                                    uint64_t end_ms);

struct BacktestBrief {
    double max_drawdown_pct = 0;                                 // "maxDrawdownPct"
    double total_pnl_pct = 0;                                    // "totalPnlPct"
    std::optional<uint32_t> grid_closing_fills;                  // "gridClosingFills"
    uint32_t liquidations = 0;                                   // "liquidations"
    model::BotRunState end_state = model::BotRunState::Stopped;  // "endState"
};
void to_json(Json& j, const BacktestBrief& v);
struct GridSuggestDto {
    suggest::GridSuggestion suggestion;          // "suggestion"
    uint64_t start_ms = 0;                       // "startMs"
    uint64_t end_ms = 0;                         // "endMs"
    uint32_t bars = 0;                           // "bars"
    std::string source;                          // "source"
    std::optional<double> coverage_pct;          // "coveragePct"
    std::optional<BacktestBrief> current;        // "current"
    std::optional<BacktestBrief> suggested;      // "suggested"
    std::optional<std::string> suggested_error;  // "suggestedError"
};
void to_json(Json& j, const GridSuggestDto& v);
Result<GridSuggestDto> grid_suggest(BacktestEnv& env, const model::StrategyConfig& cfg);

struct MultiStartDto {
    std::string symbol;                                     // "symbol"
    model::MarketKind market = model::MarketKind::Futures;  // "market"
    std::string interval;                                   // "interval"
    uint64_t start_ms = 0;                                  // "startMs"
    uint64_t end_ms = 0;                                    // "endMs"
    model::StrategyConfig config;                           // "config"
    BacktestData data;                                      // "data"
    std::vector<robust::PeriodResult> starts;               // "starts"
    robust::MultiStartSummary summary;                      // "summary"
    std::string settings_hash;                              // "settingsHash"
    std::optional<uint32_t> tried_settings;                 // "triedSettings"
};
void to_json(Json& j, const MultiStartDto& v);
Result<MultiStartDto> backtest_multi_start(BacktestEnv& env, const RunArgs& a);

struct CrashReplayDto {
    std::string symbol;                                     // "symbol"
    model::MarketKind market = model::MarketKind::Futures;  // "market"
    std::string settings_hash;                              // "settingsHash"
    uint64_t history_from_ms = 0;                           // "historyFromMs"
    uint64_t history_to_ms = 0;                             // "historyToMs"
    uint32_t history_bars = 0;                              // "historyBars"
    std::string source;                                     // "source"
    std::optional<double> coverage_pct;                     // "coveragePct"
    uint32_t windows_asked = 5;                             // "windowsAsked"
    uint64_t before_ms = robust::kCrashBeforeMs;            // "beforeMs"
    uint64_t after_ms = robust::kCrashAfterMs;              // "afterMs"
    double loss_line_pct = 10.0;                            // "lossLinePct"
    std::vector<robust::CrashReplayRow> rows;               // "rows"
    uint32_t lost_more_than_line = 0;                       // "lostMoreThanLine"
    std::string min_order_source;                           // "minOrderSource"
    std::optional<double> min_budget_at_crash;              // "minBudgetAtCrash"
};
void to_json(Json& j, const CrashReplayDto& v);
Result<CrashReplayDto> crash_replay(BacktestEnv& env, const model::StrategyConfig& cfg);

void register_backtest_commands(cmd::Registry& r, BacktestEnv& env);

}  // namespace vorlo::bot::strategy::backtests
