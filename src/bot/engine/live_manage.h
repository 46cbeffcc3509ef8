#pragma once
// How a live position's stop moves to its entry once breakeven is armed:
// the venue's way of moving a stop, and the steps of the move.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bot/model/open_position.h"

namespace vorlo::bot::engine {

enum class StopMoveMode : uint8_t { StopBeside, InPlace, PlaceThenCancel };
std::string_view text(StopMoveMode m);

// Binance places a second stop beside the first; Deribit (and every
// unified-client venue in the sandbox) moves it in place; elsewhere the
// application keeps the breakeven itself.
StopMoveMode breakeven_move(std::string_view venue, bool sandbox);

struct StopAction {
    enum class Kind : uint8_t { PlaceQuantityStop, CancelStop, MoveStop, PlaceStop };
    Kind kind;
    int64_t order_id = 0;  // CancelStop, MoveStop
    double price = 0;      // PlaceQuantityStop, MoveStop, PlaceStop
    bool operator==(const StopAction&) const = default;
};

// Nothing unless live, breakeven armed, not yet at breakeven and entry > 0.
std::vector<StopAction> plan_breakeven_move(const model::OpenPosition& p, bool in_place);

// True when a move is due (the same conditions).
bool breakeven_due(const model::OpenPosition& p);

}  // namespace vorlo::bot::engine
