/*
 * Adapts the bots' engines to the interfaces the exposure walk calls, so simulated bars go through
 * the engines' own step and P&L functions. EngineRules holds no state and works on the position it
 * is given. StrategyCycle owns a cycle state and is stepped in place, so a walker clones it first.
 * open_strategy_candidate() builds such a cycle from a configuration in a fixed order: read,
 * normalise, validate, open, step once, wrap.
 */
#include "riskview/cycles.h"

#include "bot/engine/management.h"
#include "bot/engine/pnl.h"
#include "bot/strategy/costs.h"
#include "bot/strategy/cycle_step.h"
#include "bot/strategy/dca.h"
#include "bot/strategy/grid.h"
#include "bot/strategy/manager/validation.h"
#include "bot/strategy/model/config.h"
#include "platform/text.h"

namespace vorlo::riskview {

namespace sm = bot::strategy::model;
namespace cy = bot::strategy::cycle;

// The engine gets `p` by reference and may change it, so the caller passes a working copy. An
// empty result means the position stays open.
std::optional<std::pair<std::string, double>> EngineRules::step(bot::model::OpenPosition& p,
                                                                double price,
                                                                std::optional<double> max_loss_pct,
                                                                bool gap) const {
    // No clock: a walk never reaches the time horizon.
    return bot::engine::close_step_with(
               p, price, 0, max_loss_pct,
               gap ? bot::engine::FillRule::Gapped : bot::engine::FillRule::AtLevel)
        .exit;
}

double EngineRules::net_pnl_pct(const bot::model::OpenPosition& p, double price) const {
    return bot::engine::unrealized_net_pnl_pct(p, price);
}

std::unique_ptr<exposure::CycleSim> StrategyCycle::clone() const {
    auto copy = std::make_unique<StrategyCycle>(c_);
    // The walk needs the state, not the past events, so the copy starts with an empty list while
    // the original keeps its own.
    copy->c_.core.events.clear();
    return copy;
}

double StrategyCycle::unrealized(double price) const {
    return cy::open_result(c_, price);
}

void StrategyCycle::step_bar(const Bar& bar) {
    (void)cy::step_bar(c_, bar, false);
}

// Ends either kind of cycle at the market. A grid sells a long below `price` and buys a short back
// above it: at 100 with a slippage of 0.001 the fills are 99.9 and 100.1. A flat grid has nothing
// to trade but is still marked closed with its reason.
void StrategyCycle::close_ddstop(double price) {
    if (auto* d = c_.dca()) {
        bot::strategy::dca::close_market(c_.core, *d, sm::ExitReason::DdStop, price);
    } else if (auto* g = c_.grid(); g && g->pos != 0) {
        const double slip = c_.core.costs.slippage;
        const double at = g->pos > 0 ? price * (1 - slip) : price * (1 + slip);
        g->trade(c_.core, sm::Liquidity::Taker, "close", -g->pos, at);
    }
    c_.core.open = false;
    c_.core.exit = sm::ExitReason::DdStop;
}

std::optional<std::string> StrategyCycle::exit_reason() const {
    if (!c_.core.exit) return std::nullopt;
    return std::string(sm::text(*c_.core.exit));
}

std::optional<double> StrategyCycle::liq() const {
    if (const auto* d = c_.dca()) return d->liq;
    if (const auto* g = c_.grid()) return g->liq;
    return std::nullopt;
}

std::optional<double> StrategyCycle::protective_stop() const {
    if (auto s = c_.protective_stop_exit()) return s->price;
    return std::nullopt;
}

Result<whatif::OpenedStrategy> open_strategy_candidate(const json::Value& config, double price,
                                                       uint8_t max_leverage, uint64_t hour_ms) {
    VORLO_ASSIGN_OR_RETURN(auto cfg, json::read_doc<sm::StrategyConfig>(config));
    // Normalised before validation, so " btcusdt " is checked and returned as "BTCUSDT".
    cfg.symbol = ascii_upper(trim_ws(cfg.symbol));
    if (auto refused = bot::strategy::validate::validate(cfg, max_leverage))
        return Err{refused->text()};
    // A configured leverage of 0 is taken as 1.
    cy::CycleTerms terms{.lot_step = std::nullopt,
                         .max_duration_min = std::nullopt,
                         .costs = bot::strategy::costs::CostModel::for_market(cfg.market),
                         .bot_id = "sb_whatifwhatif",
                         .budget = cfg.budget,
                         .leverage = cfg.leverage == 0 ? 1.0 : double(cfg.leverage),
                         .size_factor = 1.0,
                         .seq = 1,
                         .side = cfg.side};
    // All four prices are equal, so the opening bar holds no price movement. The same bar both
    // opens the cycle and steps it.
    const Bar bar = hour_bar(hour_ms, price, price, price, price);
    Result<cy::CycleState> opened = cfg.params.grid()
                                        ? cy::CycleState::open_grid(terms, *cfg.params.grid(), bar)
                                        : cy::CycleState::open_dca(terms, *cfg.params.dca(), bar);
    if (!opened) return Err{opened.error()};
    (void)cy::step_bar(*opened, bar, true);
    whatif::OpenedStrategy out;
    out.name = trim_ws_copy(cfg.name);
    out.symbol = cfg.symbol;
    out.market = cfg.market;
    out.side = cfg.side == sm::Side::Long    ? exposure::Dir::Long
               : cfg.side == sm::Side::Short ? exposure::Dir::Short
                                             : exposure::Dir::Neutral;
    out.grid = cfg.params.grid() != nullptr;
    // A limit of 0 or less is passed on as no limit.
    if (cfg.max_drawdown_pct && *cfg.max_drawdown_pct > 0)
        out.max_drawdown_pct = cfg.max_drawdown_pct;
    out.budget = cfg.budget;
    // The state is moved out here, so `opened` must not be read after this.
    out.cycle = std::make_shared<StrategyCycle>(std::move(*opened));
    return out;
}

}  // namespace vorlo::riskview
