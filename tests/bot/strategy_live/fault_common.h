#pragma once
// What the mirror fault harness and the process it kills agree on.
#include <string>

namespace vorlo::bot::strategy_live::fault {

// The paper path of every round's symbol, minute by minute: a base order,
// a safety order, a take profit, a second cycle with its own safety order
// and take profit.
inline double path(int k) {
    return k < 7 ? 100 : k < 10 ? 99 : k < 12 ? 102 : k < 15 ? 101 : k < 18 ? 99.9 : 102.5;
}
inline constexpr int kLastMinute = 24;

// The round's strategy bot: "sb_" and 12 characters.
inline std::string bot_id(int round) {
    std::string digits = std::to_string(round);
    return "sb_" + std::string(12 - digits.size(), 'f') + digits;
}

}  // namespace vorlo::bot::strategy_live::fault
