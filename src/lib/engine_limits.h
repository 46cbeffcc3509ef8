#pragma once
// The engine's view of the risk settings, answered by the risk manager.
#include <functional>

#include "bot/engine/limits.h"
#include "risk/manager.h"

namespace vorlo::risk {

class EngineLimits final : public bot::engine::RiskLimitsSource {
  public:
    // `manager` gives the manager once the setup made it; before that the
    // defaults (level "cautious") answer.
    explicit EngineLimits(std::function<const RiskManager*()> manager)
        : manager_(std::move(manager)) {}
    bot::engine::EntryLimits limits() const override;
    double balance() const override { return get().balance(); }
    double effective_daily_loss_pct() const override { return get().effective_daily_loss_pct(); }
    bool close_on_stop() const override { return get().close_on_stop(); }

  private:
    const RiskManager& get() const {
        const RiskManager* m = manager_ ? manager_() : nullptr;
        return m ? *m : defaults_;
    }
    std::function<const RiskManager*()> manager_;
    RiskManager defaults_;
};

}  // namespace vorlo::risk
