#include "bot/engine/settle.h"

#include <string>

namespace vorlo::bot::engine {

store::TradeRecord live_trade_record(const model::OpenPosition& p, const LiveFillSummary& s,
                                     std::string_view reason, uint64_t closed_at) {
    const double sign = p.direction == signal::Direction::Long ? 1 : -1;
    const double e = s.entry_price, x = s.exit_price, q = s.quantity;
    const double move = e > 0 ? (x - e) * sign / e * 100 : 0;
    const double notional = e * q;
    const double fee_amount = s.fees_in_usdt ? s.fees : notional * 2 * 0.0005;
    const double fee_pct = s.fees_in_usdt && notional > 0 ? s.fees / notional * 100 : 0.1;
    const double pnl = q * (x - e) * sign - fee_amount;
    const double pnl_pct = p.capital > 0 ? pnl / p.capital * 100 : 0;

    store::TradeRecord t;
    t.id = 0;
    t.signal_id = p.signal_id;
    t.bot_kind = std::string(p.bot_kind.text());
    t.exchange_id = p.exchange_id;
    t.symbol = p.symbol;
    t.direction = p.direction;
    t.entry = e;
    t.exit = x;
    t.leverage = p.leverage;
    t.capital = p.capital;
    t.pnl_pct = pnl_pct;
    t.pnl_quote = pnl;
    t.exit_reason = std::string(reason);
    t.fr_at_open = p.fr_at_open;
    t.ld_at_open = p.ld_at_open;
    t.opened_at = p.opened_at;
    t.closed_at = closed_at;
    t.unlevered_net_pct =
        p.direction == signal::Direction::Long ? move - fee_pct - 0.02 : move - fee_pct + 0.02;
    t.live = true;
    t.fill_entry = e;
    if (s.own_fill) t.fill_exit = x;
    if (s.fees_in_usdt) t.commission_usdt = s.fees;
    t.sizing_mode = std::string(model::text(p.sizing_mode));
    t.risk_pct = p.risk_pct;
    t.notional_usdt = notional;
    if (p.capital > 0) t.effective_leverage = notional / p.capital;
    t.risk_capped = p.risk_capped;
    t.tp_target = p.tp_target;
    t.tp_fallback_from = p.tp_fallback_from;
    t.manual = p.manual;
    t.pnl_usdt = pnl;
    t.pnl_pct_of_capital = pnl_pct;
    t.funding_missing = false;
    return t;
}

store::TradeRecord key_reset_book_record(const model::OpenPosition& p, uint64_t closed_at) {
    LiveFillSummary s{false, 0, p.entry, p.entry, p.qty, false};
    store::TradeRecord t = live_trade_record(p, s, "keyResetBookClose", closed_at);
    t.pnl_pct = t.pnl_quote = t.pnl_usdt = t.pnl_pct_of_capital = 0;
    t.unlevered_net_pct.reset();
    t.fill_entry.reset();
    t.fill_exit.reset();
    t.commission_usdt.reset();
    return t;
}

LiveFillSummary fallback_summary(const model::OpenPosition& p, double exit_price, bool own_fill) {
    LiveFillSummary s;
    s.fees_in_usdt = false;
    s.entry_price = p.entry;
    s.quantity = p.qty;
    s.own_fill = own_fill;
    double x = exit_price;
    if (p.partial_price && p.partial_qty > 0 && p.partial_qty < p.qty)
        x = (x * (p.qty - p.partial_qty) + p.partial_qty * *p.partial_price) / p.qty;
    s.exit_price = x;
    return s;
}

uint64_t settle_search_start(const model::OpenPosition& p) {
    return p.opened_at < 60'000 ? 0 : p.opened_at - 60'000;
}

}  // namespace vorlo::bot::engine
