#pragma once
// What the engine reads of the user's risk settings. The risk manager
// answers it; tests pass fixed values.
#include <cstdint>

namespace vorlo::bot::engine {

// The limits of the configured risk level, as far as entries and the kill
// switch read them.
struct EntryLimits {
    uint8_t max_leverage = 1;  // at least 1 in every level
    uint8_t max_concurrent_positions = 0;
    double max_capital_pct = 0;
    double fr_threshold_pct = 0;     // percent
    double max_depth_share_pct = 0;  // percent
};

class RiskLimitsSource {
  public:
    virtual ~RiskLimitsSource() = default;
    virtual EntryLimits limits() const = 0;
    // The configured account balance, USDT.
    virtual double balance() const = 0;
    // The daily loss limit in percent (positive).
    virtual double effective_daily_loss_pct() const = 0;
    // Close open positions when the daily stop trips.
    virtual bool close_on_stop() const = 0;
};

}  // namespace vorlo::bot::engine
