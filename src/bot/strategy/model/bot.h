#pragma once
// One strategy bot as the system holds it in memory: its configuration and
// the running state the engine keeps across cycles. The strategy manager
// owns every record and hands out copies.
#include <cstdint>
#include <optional>
#include <string>

#include "bot/strategy/model/config.h"
#include "bot/strategy/model/enums.h"
#include "bot/strategy/model/notes.h"

namespace vorlo::bot::strategy::model {

// A symbol's order-size rules; never stored.
struct LotRules {
    double min_qty = 0;       // smallest quantity
    double qty_step = 0;      // quantity step
    double min_notional = 0;  // smallest order value, quote

    bool operator==(const LotRules&) const = default;
};

struct StrategyBot {
    std::string id;  // "sb_" + 12 characters
    StrategyConfig config;
    BotRunState run_state = BotRunState::Stopped;
    double realized_quote = 0;  // net results of all closed cycles
    double peak_equity = 0;     // highest budget + realized + open result seen
    uint32_t cycles_done = 0;
    std::optional<ExitReason> dead_reason;  // "liq" or "sizeDown"
    uint64_t created_at = 0;
    std::optional<uint64_t> archived_at;

    // Kept in the row's runtime text.
    uint64_t next_decision_ms = 0;  // earliest bar open time for the next decision
    uint32_t chain_cycles = 0;      // cycles opened since the last start
    bool start_triggered = false;   // the start condition has fired
    Utilisation util;
    double max_dd_quote = 0;  // lowest equity - peak seen, never above 0
    std::optional<StopPause> stop_pause;

    std::optional<LotRules> lot_rules;  // known once the symbol's rules are fetched
};

}  // namespace vorlo::bot::strategy::model
