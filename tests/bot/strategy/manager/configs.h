#pragma once
// Ready-made configurations for the manager tests: the new-bot defaults
// (a classic DCA long ladder and a neutral 16-level grid), valid as they are.
#include "bot/strategy/model/config.h"

namespace vorlo::bot::strategy::testing {

inline model::StrategyConfig base_config() {
    model::StrategyConfig c;
    c.name = "Bot";
    c.exchange_id = "binance";
    c.market = model::MarketKind::Futures;
    c.symbol = "BTCUSDT";
    c.side = model::Side::Long;
    c.budget = 1000;
    c.leverage = 1;
    c.max_drawdown_pct = 25;
    return c;
}

inline model::DcaParams classic_dca() {
    model::DcaParams p;
    p.base_weight = 1;
    p.safety_weight = 1;
    p.max_so = 8;
    p.so_step_pct = 2.5;
    p.step_scale = 1.3;
    p.volume_scale = 1.4;
    p.tp_pct = 2;
    p.stop_margin_pct = 20;
    return p;
}

inline model::GridParams neutral_grid() {
    model::GridParams g;
    g.range = model::GridRange::relative(8, 8);
    g.n_grids = 16;
    g.spacing = model::Spacing::Geom;
    g.stop_margin_pct = 20;
    return g;
}

inline model::StrategyConfig dca_cfg() {
    auto c = base_config();
    c.params = classic_dca();
    return c;
}

inline model::StrategyConfig grid_cfg() {
    auto c = base_config();
    c.side = model::Side::Neutral;
    c.params = neutral_grid();
    return c;
}

inline model::DcaParams& dca_of(model::StrategyConfig& c) {
    return *c.params.dca();
}
inline model::GridParams& grid_of(model::StrategyConfig& c) {
    return *c.params.grid();
}

}  // namespace vorlo::bot::strategy::testing
