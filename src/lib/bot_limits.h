#pragma once
// The bot manager's view of the risk settings, answered by the risk manager.
#include <functional>

#include "bot/manager/links.h"
#include "risk/manager.h"

namespace vorlo::risk {

class BotLimits final : public bot::RiskLink {
  public:
    // `manager` gives the manager once the setup made it; before that the
    // defaults (level "cautious", balance 1000) answer.
    explicit BotLimits(std::function<const RiskManager*()> manager)
        : manager_(std::move(manager)) {}
    uint8_t max_leverage() const override { return get().limits().max_leverage; }
    double max_capital_quote() const override { return get().state().max_capital_quote; }

  private:
    const RiskManager& get() const {
        const RiskManager* m = manager_ ? manager_() : nullptr;
        return m ? *m : defaults_;
    }
    std::function<const RiskManager*()> manager_;
    RiskManager defaults_;
};

}  // namespace vorlo::risk
