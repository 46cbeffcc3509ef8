/*
 * Derives a position's figures, such as stop, leverage, notional and fees, and combines them into
 * one net P&L percent of capital. The small helpers supply fallbacks for fields that are not set,
 * and the P&L and loss cap are built on them. Nothing here changes the position.
 */
#include "bot/engine/pnl.h"

#include <algorithm>
#include <cmath>

namespace vorlo::bot::engine {

double sign_of(const OpenPosition& p) {
    return p.direction == signal::Direction::Long ? 1.0 : -1.0;
}

double reference_entry(const OpenPosition& p) {
    return p.signal_entry > 0 ? p.signal_entry : p.entry;
}

double stop_level(const OpenPosition& p) {
    return p.breakeven_armed ? p.entry : p.sl;
}

double leverage_figure(const OpenPosition& p) {
    return p.effective_leverage > 0 ? p.effective_leverage : static_cast<double>(p.leverage);
}

double notional_figure(const OpenPosition& p) {
    return p.notional_usdt > 0 ? p.notional_usdt : leverage_figure(p) * p.capital;
}

uint32_t whole_leverage(const OpenPosition& p) {
    const uint32_t lmax = std::max<uint32_t>(p.leverage, 1);
    const double n = notional_figure(p);
    if (!(n > 0) || !(p.capital > 0)) return lmax;
    double l = std::ceil(n / p.capital);
    if (std::isnan(l)) return lmax;
    // Clamped before the cast, because converting an out-of-range double to an integer is
    // undefined. Notional 250 on capital 100 gives 2.5, so 3, if the leverage allows it.
    l = std::clamp(l, 0.0, 255.0);
    uint32_t whole = static_cast<uint32_t>(l);
    if (whole == 0) whole = 1;
    return std::min(whole, lmax);
}

double fee_rate(model::BotKind kind) {
    return kind == model::BotKind::Spot ? 0.002 : 0.001;
}

namespace {
double move_pct(const OpenPosition& p, double price) {
    if (!(p.entry > 0)) return 0;
    return (price - p.entry) / p.entry * 100 * sign_of(p);
}
}  // namespace

double unrealized_net_pnl_pct(const OpenPosition& p, double price) {
    const double move = move_pct(p, price);
    const double partial = p.partial_price ? move_pct(p, *p.partial_price) : 0;
    const double f = std::clamp(p.partial_fraction, 0.0, 1.0);
    const double lev = leverage_figure(p);
    // Half closed at +5% and the rest at +10% with leverage 3 gives 22.5; spot aside, fees then
    // take 0.3.
    const double gross = (f * partial + (1 - f) * move) * lev;
    const double net = gross - fee_rate(p.bot_kind) * 100 * lev;
    if (p.bot_kind == model::BotKind::Spot || !(p.capital > 0)) return net;
    const double margin = notional_figure(p) / whole_leverage(p);
    if (!(margin > 0) || !std::isfinite(margin)) return net;
    // The loss stops at the margin: notional 250, capital 100 and whole leverage 3 give a floor of
    // about -83.3%.
    return std::max(net, -margin / p.capital * 100);
}

bool breaches_cap(const OpenPosition& p, double price, double cap_pct) {
    if (!(cap_pct > 0)) return false;
    return unrealized_net_pnl_pct(p, price) <= -cap_pct;
}

}  // namespace vorlo::bot::engine
