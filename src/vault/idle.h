#pragma once
// The idle timer: the budget and the time of the last vault activity on a
// monotonic clock. Lock order: last-touch mutex, then budget mutex.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

#include "platform/clock.h"

namespace vorlo::vault {

class IdleTimer {
  public:
    IdleTimer(const Clock& clock, std::chrono::nanoseconds budget)
        : clock_(clock), budget_(budget) {}

    // The new budget applies to the current idle period from the next check.
    void set_budget(std::chrono::nanoseconds budget);
    std::chrono::nanoseconds budget() const;
    // Records now as the last activity; arms a disarmed timer.
    void touch();
    // Disarms.
    void clear();
    // Armed and at least the budget has passed since the last touch.
    bool expired() const;

  private:
    const Clock& clock_;
    mutable std::mutex budget_mu_;
    std::chrono::nanoseconds budget_;
    mutable std::mutex touch_mu_;
    std::optional<int64_t> last_touch_;
};

}  // namespace vorlo::vault
