#pragma once
// Live entries whose fill was not known, settled on later passes.
#include <cstdint>

#include "bot/pinebot/act.h"
#include "bot/pinebot/links.h"
#include "bot/pinebot/manager.h"
#include "bot/pinebot/types.h"

namespace vorlo::bot::pinebot::pending {

inline constexpr uint64_t kPendingSpacingMs = 10'000;
inline constexpr uint64_t kUnconfirmedAgeMs = 3'600'000;

// At most every 10 s: asks after each stored pending entry, oldest first;
// a filled one becomes "opened", a failed one "liveOrderFailed", and one
// still unknown after an hour "liveOrderUnconfirmed". Rows that do not read
// back, and a store that cannot be read, are left for the next pass.
void resolve_pending_all(const act::ActEnv& env, PineManager& manager);

}  // namespace vorlo::bot::pinebot::pending
