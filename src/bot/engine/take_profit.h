#pragma once
// One concrete target price for an entry from the bot's configured target:
// a signal target (falling back to a lower one) or a custom percent.
#include <optional>
#include <string>

#include "bot/engine/refusal.h"
#include "bot/model/take_profit.h"
#include "signal/model.h"

namespace vorlo::bot::engine {

struct TpResolution {
    std::string label;                         // "tp1".."tp3" or "custom:{pct}"
    std::optional<std::string> fallback_from;  // the configured target when a lower one was used
    double price = 0;

    bool operator==(const TpResolution&) const = default;

    // "tp1" at the signal's first target (0 without one); never fails.
    static TpResolution signal_tp1(const signal::Signal& s);
};

// Refusals: "tpCustomInvalid|{pct}", "incoherentGeometry",
// "tpNotBeyondFill|{TP1|TP2|TP3|+{pct}%}".
Result<TpResolution, EntryRefusal> resolve_tp(const signal::Signal& s,
                                              const model::TakeProfitTarget& target, double fill);

}  // namespace vorlo::bot::engine
