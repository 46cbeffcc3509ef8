#pragma once
// A new margin stop on an open cycle: the stop rule's distance set on a DCA
// cycle's stop loss or on a grid's protective fractions, refused when it
// sets no stop or the stop would already lie past the price.
#include <cstdint>
#include <optional>

#include "bot/strategy/cycle.h"
#include "bot/strategy/stop_rule.h"
#include "platform/result.h"

namespace vorlo::bot::strategy::stop_rule {

struct AppliedStop {
    std::optional<double> stop_price;
    bool has_position = false;
    std::optional<double> avg_entry;  // only while a position is held
    StopDistance distance;            // in force for the position's direction
    double direction = 1;             // 1 long or flat, -1 short
};
struct StopRefusal {
    enum class Kind : uint8_t { NoStop, StopPast };
    Kind kind = Kind::NoStop;
    std::optional<double> stop_price;  // StopPast
    bool operator==(const StopRefusal&) const = default;
};
// Sets the new stop on `cycle` (a DCA stop loss, or the grid's protective
// fractions); on a refusal the cycle is unchanged.
Result<AppliedStop, StopRefusal> apply_to_open_cycle(cycle::CycleState& cycle, double margin_pct,
                                                     double price);

}  // namespace vorlo::bot::strategy::stop_rule
