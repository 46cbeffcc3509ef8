#pragma once
// The bots' own rules as the risk view walks them: the engine's position
// step and P&L, the strategy engine's cycles, and the opening of a
// strategy candidate's paper cycle.
#include "bot/strategy/cycle.h"
#include "riskview/exposure.h"
#include "riskview/whatif.h"

namespace vorlo::riskview {

class EngineRules final : public exposure::PositionRules {
  public:
    std::optional<std::pair<std::string, double>> step(bot::model::OpenPosition& p, double price,
                                                       std::optional<double> max_loss_pct,
                                                       bool gap) const override;
    double net_pnl_pct(const bot::model::OpenPosition& p, double price) const override;
};

class StrategyCycle final : public exposure::CycleSim {
  public:
    explicit StrategyCycle(bot::strategy::cycle::CycleState c) : c_(std::move(c)) {}
    std::unique_ptr<CycleSim> clone() const override;
    bool open() const override { return c_.core.open; }
    double cash() const override { return c_.core.cash; }
    double budget() const override { return c_.core.budget; }
    double unrealized(double price) const override;
    void set_prev_close(double price) override { c_.core.prev_close = price; }
    void set_drawdown_floor(double floor) override { c_.core.dd_floor = floor; }
    void step_bar(const Bar& bar) override;
    void close_ddstop(double price) override;
    std::optional<std::string> exit_reason() const override;
    std::optional<double> liq() const override;
    std::optional<double> protective_stop() const override;
    const bot::strategy::cycle::CycleState& state() const { return c_; }

  private:
    bot::strategy::cycle::CycleState c_;
};

// Reads the configuration, checks it as a strategy bot would be, opens
// the cycle at the hour's price and steps it once through that bar.
Result<whatif::OpenedStrategy> open_strategy_candidate(const json::Value& config, double price,
                                                       uint8_t max_leverage, uint64_t hour_ms);

}  // namespace vorlo::riskview
