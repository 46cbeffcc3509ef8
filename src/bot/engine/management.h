#pragma once
// What happens to one open position at one observed price: the exit it
// reaches (liquidation, stop, target, horizon, loss cap) and the management
// state it moves on the way (partial take, breakeven). Pure.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "bot/engine/pnl.h"

namespace vorlo::bot::engine {

// At which price a crossed level fills.
enum class FillRule : uint8_t {
    Gapped,   // stop: the worse of level and price; target and partial: their level
    AtLevel,  // every level at its own price
    AtPrice,  // everything at the observed price
};

struct CloseStep {
    // (reason, exit price): "liquidation", "sl", "breakeven", "tp", "horizon", "max_loss".
    std::optional<std::pair<std::string, double>> exit;
    // The position's management fields were written (persist it).
    bool changed = false;
};

// The liquidation price of a paper position, when it has one: positive and
// finite, for a position that is not live and not a spot bot's.
std::optional<double> liquidation_price(const OpenPosition& p);

// `now_ms` is compared only with the horizon; callers that must not trigger
// it pass 0. A price that is not a positive finite number changes nothing.
CloseStep close_step_with(OpenPosition& p, double price, uint64_t now_ms,
                          std::optional<double> loss_cap_pct, FillRule rule);

}  // namespace vorlo::bot::engine
