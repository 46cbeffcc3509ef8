#pragma once
// The one P&L percent of a signal-bot position, shown and stored everywhere,
// and the figures of a position that every rule of the engine derives.
#include <cstdint>

#include "bot/model/open_position.h"

namespace vorlo::bot::engine {

using model::OpenPosition;

// +1 for a long, −1 for a short.
double sign_of(const OpenPosition& p);
// The signal's entry when it gave one, else the fill; R multiples start here.
double reference_entry(const OpenPosition& p);
// The entry once breakeven is armed, else the stop.
double stop_level(const OpenPosition& p);
// effectiveLeverage when set, else leverage.
double leverage_figure(const OpenPosition& p);
// notionalUsdt when set, else leverage figure × capital.
double notional_figure(const OpenPosition& p);
// ceil(notional ÷ capital) within 1..leverage (leverage at least 1).
uint32_t whole_leverage(const OpenPosition& p);
// 0.002 for spot bots, 0.001 for every other kind.
double fee_rate(model::BotKind kind);

// Net unrealised return at `price` in percent of the capital: the leveraged
// move blended with a partial already taken, less the estimated fees, and
// for every kind but spot never below the loss of the whole margin.
double unrealized_net_pnl_pct(const OpenPosition& p, double price);

// True when the cap is above 0 and the net percent is at or below −cap.
bool breaches_cap(const OpenPosition& p, double price, double cap_pct);

}  // namespace vorlo::bot::engine
