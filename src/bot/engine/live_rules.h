#pragma once
// The pure rules of live execution: order quantities from a notional and the
// symbol's rules, levels recomputed from a fill, the reading of an order
// lookup whose outcome was in doubt, trigger rounding and the codes of
// failed account set-up steps.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "bot/engine/user_trade.h"
#include "exchange/model.h"

namespace vorlo::bot::engine {

using exchange::BinanceKeyCheckError;
using exchange::OrderFill;
using exchange::OrderState;
using exchange::SymbolRules;

// floor(q / step + 1e-9) × step, rounded to 8 decimals.
double floor_to_steps(double q, double step);
// × 10^8, rounded half away from zero, ÷ 10^8.
double round8(double v);
// The price to the tick (half away from zero) then to 8 decimals; 0 when the
// tick or the price is not above 0.
double round_to_tick(double price, double tick);
// A trigger that may be sent: positive and finite after rounding.
bool sendable_trigger(double trigger);

// The order quantity, or "liveQtyBelowMinimum" / "livePilotBelowMinimum".
Result<double> entry_qty(bool pilot, const SymbolRules& rules, double notional, double price);

// (take-profit, stop) from the fill, or a refusal code.
Result<std::pair<double, double>> levels_after_fill(Direction d, const LevelPair& levels,
                                                    uint8_t leverage, double fill, double fee);

enum class LookupKind : uint8_t { Filled, NotFilled, Unknown };
struct LookupVerdict {
    LookupKind kind = LookupKind::Unknown;
    OrderFill fill;  // Filled only
};
LookupVerdict unknown_entry_lookup(const exchange::ExResult<OrderState>& lookup);

// The code of a failed set-up step: "liveSymbolNotTrading",
// "liveLeverageRejected", "liveMarginTypeRejected" or "liveExchangeCheckFailed".
std::string setup_failure_skip(const BinanceKeyCheckError& e);

}  // namespace vorlo::bot::engine
