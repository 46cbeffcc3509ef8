#pragma once
// Live versus paper: each of a bot's newest live fills against the paper
// fills of the same cycle and side that it follows.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bot/strategy_live/env.h"
#include "platform/json.h"
#include "platform/result.h"

namespace vorlo::bot::strategy_live {

struct RealFill {
    std::string kind;
    int64_t ts = 0;
    double signed_qty = 0;
    double price = 0;
    uint32_t seq = 0;
};
struct SimFill {
    int64_t ts = 0;
    double qty = 0;
    double price = 0;
    uint32_t seq = 0;
};

struct DiffRow {
    uint32_t seq = 0;                     // "seq"
    uint64_t ts = 0;                      // "ts"
    std::string kind;                     // "kind"
    std::string side;                     // "side"
    double real_qty = 0;                  // "realQty"
    double real_price = 0;                // "realPrice"
    std::optional<double> sim_price;      // "simPrice"
    std::optional<double> slippage_bps;   // "slippageBps"
    std::optional<double> slippage_usdt;  // "slippageUsdt"
    std::optional<double> delay_s;        // "delayS"
};
struct DiffSummary {
    uint32_t matched = 0;                    // "matched"
    uint32_t unmatched = 0;                  // "unmatched"
    std::optional<double> avg_slippage_bps;  // "avgSlippageBps"
    double slippage_usdt = 0;                // "slippageUsdt"
    std::optional<double> avg_delay_s;       // "avgDelayS"
    double fees_est_usdt = 0;                // "feesEstUsdt"
};
struct DiffReport {
    std::vector<DiffRow> rows;
    DiffSummary summary;
};
void to_json(Json& j, const DiffRow& v);
void to_json(Json& j, const DiffSummary& v);
void to_json(Json& j, const DiffReport& v);

DiffReport diff_report(const std::vector<RealFill>& live, const std::vector<SimFill>& paper);
Result<DiffReport> strategy_live_report(const LiveEnv& env, const std::string& bot_id);

}  // namespace vorlo::bot::strategy_live
