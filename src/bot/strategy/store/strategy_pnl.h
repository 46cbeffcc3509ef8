#pragma once
// The closed strategy cycles with their bots: the newest closed ones under a
// filter, and the profit-and-loss totals with the most recent closes. Reads
// only, on the connection they are handed (the reading one for the page's).
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/json.h"
#include "platform/result.h"
#include "store/db.h"
#include "store/trades.h"

namespace vorlo::store::strategy {

struct ClosedCycleRow {
    std::string bot_id;                      // "botId"
    std::string bot_name;                    // "botName"
    std::string kind;                        // "kind"
    std::string market;                      // "market"
    std::string symbol;                      // "symbol"
    std::string side;                        // "side"
    uint32_t seq = 0;                        // "seq"
    int64_t opened_at = 0;                   // "openedAt"
    int64_t closed_at = 0;                   // "closedAt"
    std::optional<std::string> exit_reason;  // "exitReason"
    double pnl_quote = 0;                    // "pnlQuote": realized - fees - funding
    std::optional<double> pnl_pct_budget;    // "pnlPctBudget"
    bool archived = false;                   // "archived"
};
void to_json(Json& j, const ClosedCycleRow& v);

// Keeps a row by (bot id, seq).
using CycleFilter = std::function<bool(const std::string& bot_id, uint32_t seq)>;
// Newest closing first (ties: higher seq first, then the later stored), at
// most `limit` kept rows, read a page at a time (`between` runs between two
// pages).
Result<std::vector<ClosedCycleRow>> recent_closed_cycles_where(Db& db, uint32_t limit,
                                                               const CycleFilter& keep,
                                                               const trades::Between& between = {});

struct StrategyPnlTotals {
    uint32_t cycles = 0;        // "cycles"
    double net_quote = 0;       // "netQuote"
    uint32_t today_cycles = 0;  // "todayCycles"
    double today_quote = 0;     // "todayQuote"
};
void to_json(Json& j, const StrategyPnlTotals& v);

struct StrategyPnl {
    StrategyPnlTotals totals;            // "totals"
    std::vector<ClosedCycleRow> recent;  // "recent", newest first
};
void to_json(Json& j, const StrategyPnl& v);

// Totals over every closed cycle and those closed since `day_start_ms`, and
// the `limit` newest closes, both without the cycles of `excluded` bots; read
// a page at a time.
Result<StrategyPnl> pnl(Db& db, int64_t day_start_ms, const std::set<std::string>& excluded,
                        uint32_t limit, const trades::Between& between = {});

}  // namespace vorlo::store::strategy
