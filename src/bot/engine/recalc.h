#pragma once
// Whether a stored paper trade ended as its signal did at the product web
// service, and what to store when it did not. Pure.
#include <optional>
#include <string>
#include <variant>

#include "bot/engine/catch_up.h"
#include "store/trades.h"

namespace vorlo::bot::engine {

struct RecalcKept {
    std::string status;  // "live", "expired", "beforeFill", "matches", ...
};
using RecalcAnswer = std::variant<std::monostate, RecalcKept, store::TradeRecalc>;

RecalcAnswer recalculate(const store::TradeRecord& trade, const QuorvaneOutcome& outcome);

// The position a trade came from, rebuilt through the position's own reader.
Result<OpenPosition> position_of(const store::TradeRecord& trade);

}  // namespace vorlo::bot::engine
