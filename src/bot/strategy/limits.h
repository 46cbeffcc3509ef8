#pragma once
// The smallest order a symbol accepts.
#include <optional>

#include "bot/strategy/model/bot.h"

namespace vorlo::bot::strategy::limits {

// The smallest order value in quote at `price`, at least 5; 5 without rules
// or with an unusable price or quantity step.
double order_floor(const std::optional<model::LotRules>& rules, double price);

}  // namespace vorlo::bot::strategy::limits
