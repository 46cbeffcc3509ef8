#pragma once
// Results of the real fills: each mirrored cycle's real outcome, a bot's
// fill summary, the mirrored cycles, the day's realized live result and the
// bots with live state. Read-only, computed on request.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bot/strategy_live/env.h"
#include "platform/json.h"
#include "platform/result.h"
#include "store/db.h"

namespace vorlo::bot::strategy_live {

struct SimClose {
    uint64_t closed_at = 0;                  // "closedAt"
    std::optional<std::string> exit_reason;  // "exitReason"
    double net_usdt = 0;                     // "netUsdt"
    std::optional<double> pct_budget;        // "pctBudget"
};
void to_json(Json& j, const SimClose& v);

struct RealCycle {
    uint32_t seq = 0;              // "seq"
    bool closed = false;           // "closed"
    uint64_t last_fill_ms = 0;     // "lastFillMs"
    double gross_usdt = 0;         // "grossUsdt"
    double fees_est_usdt = 0;      // "feesEstUsdt"
    double net_usdt = 0;           // "netUsdt"
    double max_notional_usdt = 0;  // "maxNotionalUsdt"
    uint32_t fills = 0;            // "fills"
    std::optional<SimClose> sim;   // "sim"
};
void to_json(Json& j, const RealCycle& v);

struct LiveFillRow {
    uint32_t seq = 0;
    double signed_qty = 0;
    double price = 0;
    uint64_t ts = 0;
};

inline constexpr double kFeeRate = 0.0005;

// At most 50 cycles, highest seq first, `sim` null.
std::vector<RealCycle> real_cycles(const std::vector<LiveFillRow>& fills);

struct FillSummary {
    double realized_gross = 0;
    double fees_est = 0;
    uint32_t fills = 0;
    std::vector<RealCycle> cycles;
};
FillSummary fill_summary(const LiveEnv& env, const std::string& bot_id);

// On a connection whose lock the caller holds.
Result<std::vector<RealCycle>> real_cycles_of(store::Db& db, const std::string& bot_id,
                                              const std::set<uint32_t>& seqs);
Result<std::set<std::pair<std::string, uint32_t>>> mirrored_cycles(store::Db& db);

// Realized live result of the cycles that became flat at or after `since`,
// less the fees of the fills at or after it.
double day_realized_quote(const LiveEnv& env, uint64_t since_ms);

// Bots with stored live state; none when it cannot be read.
std::optional<std::set<std::string>> stored_live_ids(const LiveEnv& env);
std::set<std::string> live_ids(const StoredLive& stored);

}  // namespace vorlo::bot::strategy_live
