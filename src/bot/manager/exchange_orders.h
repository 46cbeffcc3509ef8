#pragma once
// The exchange order ids the signal bots hold: the live positions' stop and
// take-profit orders, for the open-orders view and the foreign-fill watch.
#include <vector>

#include "bot/model/open_position.h"
#include "exchange/foreign_fill.h"
#include "exchange/open_orders.h"

namespace vorlo::bot {

// Per position in book order: its stop, then its take-profit.
std::vector<exchange::HeldId> held_ids(const std::vector<model::OpenPosition>& positions);
// (symbol, algo id) of the same orders.
std::vector<exchange::KnownAlgo> known_algos(const std::vector<model::OpenPosition>& positions);

}  // namespace vorlo::bot
