/*
 * Chooses how a position's stop is moved to its entry and lists the order steps, sending nothing
 * itself. The exchange layer's answer for a venue becomes a StopMoveMode, and breakeven_due gates
 * plan_breakeven_move, so a position that is not due yields an empty list.
 */
#include "bot/engine/live_manage.h"

#include "exchange/orders.h"

namespace vorlo::bot::engine {

std::string_view text(StopMoveMode m) {
    switch (m) {
        case StopMoveMode::StopBeside:
            return "stopBeside";
        case StopMoveMode::InPlace:
            return "inPlace";
        case StopMoveMode::PlaceThenCancel:
            return "placeThenCancel";
    }
    return "placeThenCancel";
}

StopMoveMode breakeven_move(std::string_view venue, bool sandbox) {
    switch (exchange::breakeven_move(venue, sandbox)) {
        case exchange::BreakevenMove::SeparateOrders:
            return StopMoveMode::StopBeside;
        case exchange::BreakevenMove::SingleAction:
            return StopMoveMode::InPlace;
        case exchange::BreakevenMove::AppOnly:
            break;
    }
    return StopMoveMode::PlaceThenCancel;
}

bool breakeven_due(const model::OpenPosition& p) {
    return p.live && p.breakeven_armed && !p.stop_at_breakeven && p.entry > 0;
}

std::vector<StopAction> plan_breakeven_move(const model::OpenPosition& p, bool in_place) {
    std::vector<StopAction> out;
    if (!breakeven_due(p)) return out;
    using K = StopAction::Kind;
    if (in_place) {
        if (p.stop_algo_id) {
            out.push_back({K::MoveStop, *p.stop_algo_id, p.entry});
        } else {
            // With no stop order on record there is nothing to move, so a new stop is placed.
            out.push_back({K::PlaceStop, 0, p.entry});
        }
        return out;
    }
    // The new stop goes ahead of the cancel, so steps run in order leave no gap without a stop.
    out.push_back({K::PlaceQuantityStop, 0, p.entry});
    if (p.stop_algo_id) out.push_back({K::CancelStop, *p.stop_algo_id, 0});
    return out;
}

}  // namespace vorlo::bot::engine
