#pragma once
// Live entries whose fill was not known, settled on later passes, and the
// Telegram lines of a live Pine bot's handled bars.
#include <string>

#include "bot/pinebot/act.h"
#include "bot/pinebot/links.h"
#include "bot/pinebot/manager.h"
#include "bot/pinebot/types.h"

namespace vorlo::bot::pinebot::pending {

// "buy" for a long, "sell" for a short, "close" without a side.
std::string_view side_word(const PineResult& result);

// "Pine LIVE open: {side} {symbol} {qty} at {price} ({bot})", "?" for an
// absent figure.
std::string live_open_line(const PineResult& result);
// "Pine bot action not executed: {side} {symbol} {timeframe} ({bot}) · {outcome}".
std::string not_executed_line(const PineResult& result);

// At most one line, and only for a live bot: the open line for "opened" and
// "flipped", nothing for "closed", the not-executed line otherwise.
void notify(LineSender& lines, const PineResult& result, bool live);

inline constexpr uint64_t kPendingSpacingMs = 10'000;
inline constexpr uint64_t kUnconfirmedAgeMs = 3'600'000;

// At most every 10 s: asks after each stored pending entry, oldest first;
// a filled one becomes "opened", a failed one "liveOrderFailed", and one
// still unknown after an hour "liveOrderUnconfirmed". Rows that do not read
// back, and a store that cannot be read, are left for the next pass.
void resolve_pending_all(const act::ActEnv& env, PineManager& manager);

}  // namespace vorlo::bot::pinebot::pending
