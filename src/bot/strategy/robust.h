#pragma once
// How far a backtest's outcome can be trusted: one stretch of history run
// and condensed (the period result), runs from several start points on
// worker threads, a held-aside later part, the worst recent falls, and the
// fingerprint of the settings tried. Pure computations over their
// arguments; no store, manager, clock or network.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bot/strategy/backtest/result.h"
#include "bot/strategy/backtest/run.h"
#include "bot/strategy/model/config.h"
#include "bot/strategy/model/orders.h"
#include "platform/json.h"
#include "platform/json_reader.h"
#include "platform/result.h"

namespace vorlo::bot::strategy::robust {

using backtest::OrderRules;

// The outcome of one simulated stretch.
struct PeriodResult {
    uint64_t start_ms = 0;                         // "startMs": first bar's open time
    uint64_t end_ms = 0;                           // "endMs": last bar's close time + 1
    uint32_t bars = 0;                             // "bars"
    std::optional<double> total_pnl_pct;           // "totalPnlPct"
    std::optional<double> total_pnl_quote;         // "totalPnlQuote"
    std::optional<double> max_drawdown_pct;        // "maxDrawdownPct"
    uint32_t liquidations = 0;                     // "liquidations"
    uint32_t closed_cycles = 0;                    // "closedCycles"
    uint32_t wins = 0;                             // "wins"
    uint32_t losses = 0;                           // "losses"
    bool open_at_end = false;                      // "openAtEnd"
    bool stop_fired = false;                       // "stopFired"
    std::optional<uint64_t> paused_after_stop_at;  // "pausedAfterStopAt"
    uint64_t funding_missing_bars = 0;             // "fundingMissingBars"
    std::optional<std::string> error;              // "error": left out when none

    static PeriodResult from_result(const backtest::BacktestResult& r,
                                    std::span<const model::Bar> bars);
    bool operator==(const PeriodResult&) const = default;
};
void to_json(Json& j, const PeriodResult& v);
Status read_json(const json::Ctx& c, const json::Value& v, PeriodResult& out);

// "paperOrderBelowSymbolMin|{minimum, 2 decimals}|{price}" when the symbol's
// minimum order at `price` is above the configuration's smallest order.
std::optional<std::string> symbol_min_refusal(const model::StrategyConfig& cfg,
                                              const OrderRules& rules, double price);

// Never fails: what stops the period is its "error".
PeriodResult run_period(const model::StrategyConfig& cfg, std::span<const model::Bar> bars,
                        const std::optional<OrderRules>& rules);

// --- several start points

struct MultiStartSummary {
    uint32_t starts = 0;                       // "starts"
    uint32_t ran = 0;                          // "ran"
    std::optional<double> median_net_pct;      // "medianNetPct"
    std::optional<double> worst_net_pct;       // "worstNetPct"
    std::optional<double> best_net_pct;        // "bestNetPct"
    std::optional<double> worst_drawdown_pct;  // "worstDrawdownPct"
    uint32_t liquidations = 0;                 // "liquidations"
    uint32_t liquidated_starts = 0;            // "liquidatedStarts"
    uint32_t losing_starts = 0;                // "losingStarts"
    uint32_t paused_starts = 0;                // "pausedStarts"
    bool operator==(const MultiStartSummary&) const = default;
};
void to_json(Json& j, const MultiStartSummary& v);

// Start bar indices spread evenly, each leaving at least min(n, 24) bars.
std::vector<size_t> start_indices(uint64_t n, uint32_t wanted);
// The processor parallelism (4 when unknown), at most 16.
size_t default_threads();
// One result per start, in start order, run on at most `threads` worker
// threads (default_threads() when none); "backtestFailed" when no worker
// thread could be started.
Result<std::vector<PeriodResult>> run_multi_start(const model::StrategyConfig& cfg,
                                                  std::span<const model::Bar> bars,
                                                  const std::optional<OrderRules>& rules,
                                                  uint32_t wanted,
                                                  std::optional<size_t> threads = std::nullopt);
MultiStartSummary summarize_starts(uint32_t starts, std::span<const PeriodResult> results);

// --- the held-aside later part

struct Holdout {
    double pct = 0;               // "pct"
    uint64_t split_ms = 0;        // "splitMs": first held-aside bar
    PeriodResult tuning;          // "tuning"
    PeriodResult held;            // "held"
    std::string settings_hash;    // "settingsHash"
    uint32_t tried_settings = 0;  // "triedSettings"
    bool operator==(const Holdout&) const = default;
};
void to_json(Json& j, const Holdout& v);
Status read_json(const json::Ctx& c, const json::Value& v, Holdout& out);

struct HoldoutSplit {
    PeriodResult tuning;
    uint64_t split_ms = 0;
    PeriodResult held;
};
// None for a percentage outside 10..50 or a part under 24 bars.
std::optional<HoldoutSplit> run_holdout(const model::StrategyConfig& cfg,
                                        std::span<const model::Bar> bars,
                                        const std::optional<OrderRules>& rules, double pct);

// 16 lowercase hex digits of SHA-256 over the configuration (name and
// preset left out) and the interval.
std::string settings_hash(const model::StrategyConfig& cfg, const std::string& interval);
uint32_t distinct_settings(const std::vector<std::string>& hashes);

// --- the worst recent falls

struct CrashWindow {
    uint32_t rank = 0;          // "rank"
    uint64_t fall_from_ms = 0;  // "fallFromMs"
    uint64_t fall_to_ms = 0;    // "fallToMs"
    double fall_pct = 0;        // "fallPct"
    uint64_t start_ms = 0;      // "startMs"
    uint64_t end_ms = 0;        // "endMs", exclusive
    bool operator==(const CrashWindow&) const = default;
};
void to_json(Json& j, const CrashWindow& v);

struct CrashReplayRow {
    CrashWindow window;   // "window"
    PeriodResult result;  // "result"
};
void to_json(Json& j, const CrashReplayRow& v);

inline constexpr uint64_t kCrashBeforeMs = 259'200'000;
inline constexpr uint64_t kCrashAfterMs = 345'600'000;

std::vector<CrashWindow> crash_windows(std::span<const model::Bar> bars, uint64_t bar_ms,
                                       uint32_t wanted);
// The bars whose open time lies in [from, to).
std::span<const model::Bar> slice(std::span<const model::Bar> bars, uint64_t from, uint64_t to);

}  // namespace vorlo::bot::strategy::robust
