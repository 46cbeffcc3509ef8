#include "vault/idle.h"

namespace vorlo::vault {

void IdleTimer::set_budget(std::chrono::nanoseconds budget) {
    std::lock_guard g(budget_mu_);
    budget_ = budget;
}

std::chrono::nanoseconds IdleTimer::budget() const {
    std::lock_guard g(budget_mu_);
    return budget_;
}

void IdleTimer::touch() {
    int64_t now = clock_.mono_ms();
    std::lock_guard g(touch_mu_);
    last_touch_ = now;
}

void IdleTimer::clear() {
    std::lock_guard g(touch_mu_);
    last_touch_.reset();
}

bool IdleTimer::expired() const {
    std::lock_guard g(touch_mu_);
    if (!last_touch_) return false;
    int64_t now = clock_.mono_ms();
    int64_t budget_ms;
    {
        std::lock_guard b(budget_mu_);
        budget_ms = std::chrono::duration_cast<std::chrono::milliseconds>(budget_).count();
    }
    int64_t elapsed = now > *last_touch_ ? now - *last_touch_ : 0;
    return elapsed >= budget_ms;
}

}  // namespace vorlo::vault
