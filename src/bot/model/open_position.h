#pragma once
// One open signal-bot position, paper or live, from planning to close. The
// same JSON form is the store body, the in-flight journal's "planned" member,
// the pending entries' "planned" member and the status view's elements.
#include <cstdint>
#include <optional>
#include <string>

#include "bot/model/enums.h"
#include "bot/model/take_profit.h"
#include "platform/json.h"
#include "platform/json_reader.h"
#include "platform/result.h"
#include "signal/terms.h"

namespace vorlo::bot::model {

struct OpenPosition {
    std::string signal_id;                 // "signalId", with bot_kind the key of a position
    BotKind bot_kind;                      // "botKind"
    std::string exchange_id;               // "exchangeId"
    std::string symbol;                    // "symbol"
    std::optional<std::string> timeframe;  // "timeframe"
    signal::Direction direction = signal::Direction::Long;  // "direction"
    double entry = 0;         // "entry": planned price (paper) or fill price (live)
    double tp = 0;            // "tp"
    double sl = 0;            // "sl"
    double signal_entry = 0;  // "signalEntry": 0 = none recorded
    double risk_r = 0;        // "riskR": one R; 0 = plan not applied
    std::optional<signal::ManagementPlan> plan;   // "plan"
    bool breakeven_armed = false;                 // "breakevenArmed"
    double partial_fraction = 0;                  // "partialFraction", 0..1
    std::optional<double> partial_price;          // "partialPrice"
    uint64_t horizon_ms = 0;                      // "horizonMs": 0 = no horizon
    uint8_t leverage = 0;                         // "leverage"
    double capital = 0;                           // "capital", USDT
    std::optional<double> fr_at_open;             // "frAtOpen"
    std::optional<double> ld_at_open;             // "ldAtOpen"
    uint64_t opened_at = 0;                       // "openedAt", ms
    bool live = false;                            // "live"
    double qty = 0;                               // "qty", base units
    std::optional<int64_t> entry_order_id;        // "entryOrderId"
    std::optional<int64_t> stop_algo_id;          // "stopAlgoId"
    std::optional<int64_t> tp_algo_id;            // "tpAlgoId"
    bool stop_at_breakeven = false;               // "stopAtBreakeven"
    bool unprotected = false;                     // "unprotected"
    double partial_qty = 0;                       // "partialQty"
    SizingMode sizing_mode = SizingMode::Fixed;   // "sizingMode"
    std::optional<double> risk_pct;               // "riskPct"
    double notional_usdt = 0;                     // "notionalUsdt": 0 = not recorded
    double effective_leverage = 0;                // "effectiveLeverage": 0 = not recorded
    bool risk_capped = false;                     // "riskCapped"
    std::string tp_target = default_tp_target();  // "tpTarget"
    std::optional<std::string> tp_fallback_from;  // "tpFallbackFrom"
    bool manual = false;                          // "manual": written only when true
    uint64_t last_seen_ms = 0;                    // "lastSeenMs": written only when not 0
    // "partialOrderId": the order of the live partial take, as its answer
    // named it (its fills are the position's own close); written only when set.
    std::optional<int64_t> partial_order_id;

    bool operator==(const OpenPosition&) const = default;

    // The notional in USDT: notionalUsdt when recorded, else
    // effectiveLeverage x capital, else leverage x capital (records stored
    // before the sizing fields existed read those as 0).
    double notional() const;
    // The leverage in force: the record's leverage (at least 1), capped by
    // the notional over the capital rounded up, never below 1.
    uint32_t leverage_in_force() const;

    // Every double must be finite before the record is stored: the writer
    // turns NaN and infinities into null, which the reader refuses for the
    // plain numbers and reads as "none" for the optional ones, so a stored
    // body would no longer read back as this record.
    // Fails with "positionNotFinite|<key>" naming the first such member.
    Status check_finite() const;

    // The compact body for storing (store rows, pending entries), after
    // check_finite().
    Result<std::string> to_stored_text() const;
};

// Writes all keys in order; "manual", "lastSeenMs" and "partialOrderId"
// only when set. A non-finite double is written as null (status views); use
// OpenPosition::to_stored_text() for anything that is read back.
void to_json(Json& j, const OpenPosition& v);
Status read_json(const json::Ctx& c, const json::Value& v, OpenPosition& out);

}  // namespace vorlo::bot::model
