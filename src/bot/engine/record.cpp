#include "bot/engine/record.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace vorlo::bot::engine {

namespace {

double move_from_entry(const OpenPosition& p, double price) {
    if (!(p.entry > 0)) return 0;
    return (price - p.entry) / p.entry * 100 * sign_of(p);
}

struct Moves {
    double exit = 0;
    double partial = 0;
    double f = 0;
};

Moves moves(const OpenPosition& p, double exit_price) {
    Moves m;
    m.exit = move_from_entry(p, exit_price);
    m.partial = p.partial_price ? move_from_entry(p, *p.partial_price) : 0;
    m.f = std::clamp(p.partial_fraction, 0.0, 1.0);
    return m;
}

// The loss of the whole margin in percent of the capital, when it is a
// usable number.
std::optional<double> margin_loss_pct(const OpenPosition& p) {
    if (p.bot_kind == model::BotKind::Spot || !(p.capital > 0)) return std::nullopt;
    const double margin = notional_figure(p) / whole_leverage(p);
    if (!(margin > 0) || !std::isfinite(margin)) return std::nullopt;
    return margin / p.capital * -100;
}

}  // namespace

TradeRecord trade_record(const OpenPosition& p, std::string_view reason, double exit_price,
                         uint64_t closed_at) {
    TradeRecord t;
    t.signal_id = p.signal_id;
    t.bot_kind = std::string(p.bot_kind.text());
    t.exchange_id = p.exchange_id;
    t.symbol = p.symbol;
    t.direction = p.direction;
    t.entry = p.entry;
    t.exit = exit_price;
    t.leverage = p.leverage;
    t.capital = p.capital;
    if (reason != "liquidation") {
        t.pnl_pct = unrealized_net_pnl_pct(p, exit_price);
    } else if (p.bot_kind == model::BotKind::Spot) {
        t.pnl_pct = -100;
    } else {
        t.pnl_pct = margin_loss_pct(p).value_or(-100);
    }
    t.pnl_quote = t.pnl_pct * p.capital / 100;
    t.exit_reason = std::string(reason);
    t.fr_at_open = p.fr_at_open;
    t.ld_at_open = p.ld_at_open;
    t.opened_at = p.opened_at;
    t.closed_at = closed_at;
    const Moves m = moves(p, exit_price);
    const double d = p.direction == signal::Direction::Long ? 0.02 : -0.02;
    t.unlevered_net_pct = (1 - m.f) * m.exit + m.f * m.partial - 0.1 - d;
    t.live = false;
    t.sizing_mode = std::string(model::text(p.sizing_mode));
    t.risk_pct = p.risk_pct;
    if (p.notional_usdt > 0) t.notional_usdt = p.notional_usdt;
    t.effective_leverage =
        p.effective_leverage > 0 ? p.effective_leverage : static_cast<double>(p.leverage);
    t.risk_capped = p.risk_capped;
    t.tp_target = p.tp_target;
    t.tp_fallback_from = p.tp_fallback_from;
    t.funding_missing = false;
    t.manual = p.manual;
    t.pnl_usdt = t.pnl_quote;
    t.pnl_pct_of_capital = t.pnl_pct;
    return t;
}

TradeRecord paper_trade_record(const OpenPosition& p, std::string_view reason, double exit_price,
                               uint64_t closed_at, FundingStatus status, double funding_sum) {
    TradeRecord t = trade_record(p, reason, exit_price, closed_at);
    const double s = sign_of(p);
    const double lev = leverage_figure(p);
    double u = 0;
    if (status == FundingStatus::Known) {
        t.funding_pct = s * funding_sum * lev * 100;
        if (reason != "liquidation") {
            const double reduced = t.pnl_pct - *t.funding_pct;
            if (auto floor = margin_loss_pct(p)) {
                const double larger = std::max(reduced, *floor);
                t.pnl_pct = std::isnan(larger) ? reduced : larger;
            } else {
                t.pnl_pct = reduced;
            }
        }
        t.funding_missing = false;
        u = s * funding_sum * 100;
    } else if (status == FundingStatus::Unreadable) {
        t.funding_missing = true;
    }
    t.pnl_quote = p.capital * t.pnl_pct / 100;
    t.pnl_usdt = t.pnl_quote;
    t.pnl_pct_of_capital = t.pnl_pct;
    const Moves m = moves(p, exit_price);
    const double fee = p.bot_kind == model::BotKind::Spot ? 0.2 : 0.1;
    t.unlevered_net_pct = m.f * m.partial + (1 - m.f) * m.exit - fee - u;
    return t;
}

}  // namespace vorlo::bot::engine
