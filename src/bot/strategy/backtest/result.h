#pragma once
// What one backtest run yields: its totals, drawdown, how its cycles ended,
// a thinned equity curve and one row per cycle. Stored inside the backtest
// run as its "result" and read back from there.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bot/strategy/model/enums.h"
#include "platform/json.h"
#include "platform/json_reader.h"

namespace vorlo::bot::strategy::backtest {

inline constexpr size_t kMaxEquitySamples = 500;
inline constexpr size_t kMaxCycleRows = 5000;

struct BacktestCycle {
    uint32_t seq = 0;                                 // "seq"
    uint64_t opened_at = 0;                           // "openedAt"
    uint64_t closed_at = 0;                           // "closedAt"
    model::ExitReason exit = model::ExitReason::End;  // "exit"
    double anchor_price = 0;                          // "anchorPrice"
    std::optional<double> avg_entry;                  // "avgEntry": none when flat
    std::optional<uint8_t> so_filled;                 // "soFilled": DCA only
    std::optional<uint32_t> grid_closing_fills;       // "gridClosingFills": grid only
    uint32_t fills = 0;                               // "fills"
    double fees_quote = 0;                            // "feesQuote"
    double funding_quote = 0;                         // "fundingQuote"
    double pnl_quote = 0;                             // "pnlQuote", net
    double pnl_pct_budget = 0;                        // "pnlPctBudget"
    double max_adverse_pct = 0;                       // "maxAdversePct"
    bool open_at_end = false;                         // "openAtEnd"

    bool operator==(const BacktestCycle&) const = default;
};

struct EquitySample {
    uint64_t ts = 0;    // "ts": close time of the bar
    double equity = 0;  // "equity"

    bool operator==(const EquitySample&) const = default;
};

struct BacktestResult {
    double budget = 0;                           // "budget"
    uint32_t bars = 0;                           // "bars"
    uint64_t first_bar_ms = 0;                   // "firstBarMs"
    uint64_t last_bar_ms = 0;                    // "lastBarMs"
    uint32_t closed_cycles = 0;                  // "closedCycles"
    uint32_t wins = 0;                           // "wins"
    uint32_t losses = 0;                         // "losses"
    double closed_pnl_quote = 0;                 // "closedPnlQuote"
    std::optional<BacktestCycle> open_at_end;    // "openAtEnd"
    double open_at_end_pnl_quote = 0;            // "openAtEndPnlQuote"
    double total_pnl_quote = 0;                  // "totalPnlQuote"
    double total_pnl_pct = 0;                    // "totalPnlPct"
    double max_drawdown_quote = 0;               // "maxDrawdownQuote", <= 0
    double max_drawdown_pct = 0;                 // "maxDrawdownPct", <= 0
    uint64_t longest_underwater_ms = 0;          // "longestUnderwaterMs"
    std::optional<uint8_t> deepest_so;           // "deepestSo": DCA only
    std::optional<uint32_t> grid_closing_fills;  // "gridClosingFills": grid only
    uint32_t total_fills = 0;                    // "totalFills"
    uint32_t liquidations = 0;                   // "liquidations"
    double fees_quote = 0;                       // "feesQuote"
    double funding_quote = 0;                    // "fundingQuote"
    double worst_adverse_pct = 0;                // "worstAdversePct": 0 when missing
    uint64_t longest_cycle_ms = 0;               // "longestCycleMs": 0 when missing
    std::map<std::string, uint32_t> exits;       // "exits", byte order
    model::BotRunState end_state = model::BotRunState::Stopped;  // "endState"
    std::optional<model::ExitReason> dead_reason;                // "deadReason"
    std::optional<uint64_t> paused_after_stop_at;                // "pausedAfterStopAt"
    std::map<std::string, uint32_t> notes;                       // "notes", byte order
    double utilisation_in_position = 0;                          // "utilisationInPosition"
    double utilisation_committed = 0;                            // "utilisationCommitted"
    std::vector<EquitySample> equity;                            // "equity", time order
    std::vector<BacktestCycle> cycles;                           // "cycles", closing order
    bool cycles_truncated = false;                               // "cyclesTruncated"

    bool operator==(const BacktestResult&) const = default;
};

// One compact object each, every key in its fixed order, absent values null.
void to_json(Json& j, const BacktestCycle& v);
void to_json(Json& j, const EquitySample& v);
void to_json(Json& j, const BacktestResult& v);
// Keys in any order, unknown keys skipped; only the optional keys take null.
Status read_json(const json::Ctx& c, const json::Value& v, BacktestCycle& out);
Status read_json(const json::Ctx& c, const json::Value& v, EquitySample& out);
Status read_json(const json::Ctx& c, const json::Value& v, BacktestResult& out);

}  // namespace vorlo::bot::strategy::backtest
