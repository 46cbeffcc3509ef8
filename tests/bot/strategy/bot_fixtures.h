#pragma once
// Strategy bots for the registry, store and engine tests: a futures DCA bot
// and a grid bot with round numbers, and an open cycle for either.
#include <string>

#include "bot/strategy/cycle.h"
#include "bot/strategy/model/bot.h"
#include "sim_fixtures.h"

namespace vorlo::bot::strategy::testing {

inline model::StrategyBot dca_bot(std::string id = "sb_aaaaaaaaaaaa", uint64_t created = 1) {
    model::StrategyBot b;
    b.id = std::move(id);
    b.config.name = "dca " + b.id;
    b.config.exchange_id = "binance";
    b.config.market = model::MarketKind::Futures;
    b.config.symbol = "BTCUSDT";
    b.config.budget = 1000;
    b.config.leverage = 2;
    auto p = dca_params(3, 1.0, 1.0);
    p.base_weight = 1;
    p.safety_weight = 1;
    b.config.params = p;
    b.run_state = model::BotRunState::Armed;
    b.peak_equity = 1000;
    b.created_at = created;
    return b;
}

inline model::StrategyBot grid_bot(std::string id = "sb_gggggggggggg", uint64_t created = 2) {
    model::StrategyBot b = dca_bot(std::move(id), created);
    b.config.name = "grid " + b.id;
    b.config.side = model::Side::Neutral;
    b.config.leverage = 1;
    b.config.params = grid_params(model::GridRange::relative(5, 5), 10);
    return b;
}

// The bot's first cycle, opened on `b0` with the bot's own terms.
inline cycle::CycleState open_cycle(const model::StrategyBot& bot, const model::Bar& b0) {
    cycle::CycleTerms t;
    t.costs = costs::CostModel::for_market(bot.config.market);
    t.bot_id = bot.id;
    t.budget = bot.config.budget;
    t.leverage = bot.config.leverage;
    t.seq = bot.cycles_done + 1;
    t.side = bot.config.side;
    if (const auto* d = bot.config.params.dca()) return ok(cycle::CycleState::open_dca(t, *d, b0));
    return ok(cycle::CycleState::open_grid(t, *bot.config.params.grid(), b0));
}

}  // namespace vorlo::bot::strategy::testing
