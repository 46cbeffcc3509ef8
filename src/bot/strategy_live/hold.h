#pragma once
// The key-reset hold: a mirror whose exposure began no later than the last
// key reset of the vault is frozen (no order, no read) until its paper book
// is closed by hand.
#include <cstdint>
#include <string>

#include "bot/strategy_live/env.h"
#include "platform/result.h"

namespace vorlo::bot::strategy_live {

// The rule over a record and a reset time (0: none recorded).
bool held_by_rule(const LiveState& s, uint64_t reset_at);
bool is_held_by_key_reset(const LiveEnv& env, const std::string& bot_id);
// Marks the mirror held, disarms it and stops its bot; nothing is sent.
void hold_for_key_reset(const LiveEnv& env, const std::string& bot_id);
// Closes the held bot's paper cycle and clears the mirror; the caller holds
// the phase lock. A real position and its stop stay on the exchange.
Status close_held_in_book(const LiveEnv& env, const std::string& bot_id);

}  // namespace vorlo::bot::strategy_live
