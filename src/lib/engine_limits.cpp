#include "lib/engine_limits.h"

namespace vorlo::risk {

bot::engine::EntryLimits EngineLimits::limits() const {
    const auto l = get().limits();
    return bot::engine::EntryLimits{.max_leverage = l.max_leverage,
                                    .max_concurrent_positions = l.max_concurrent_positions,
                                    .max_capital_pct = l.max_capital_pct,
                                    .fr_threshold_pct = l.fr_threshold_pct,
                                    .max_depth_share_pct = l.max_depth_share_pct};
}

}  // namespace vorlo::risk
