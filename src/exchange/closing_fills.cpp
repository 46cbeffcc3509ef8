#include "exchange/closing_fills.h"

#include <algorithm>
#include <cmath>

namespace vorlo::exchange {

ExResult<ClosingFills> closing_fills(ExchangeManager& ex, const Credential& c,
                                     std::string_view symbol, bool is_long, uint64_t opened_ms,
                                     std::optional<int64_t> entry_order,
                                     const std::set<int64_t>& counted) {
    auto before = [&](uint64_t ms) { return opened_ms > ms ? opened_ms - ms : 0; };
    VORLO_ASSIGN_OR_RETURN(auto trades, ex.user_trades(c, symbol, before(kFillSearchMarginMs)));
    std::vector<const UserTrade*> ordered;
    ordered.reserve(trades.size());
    for (const auto& t : trades) ordered.push_back(&t);
    std::stable_sort(ordered.begin(), ordered.end(), [](const UserTrade* a, const UserTrade* b) {
        return a->time != b->time ? a->time < b->time : a->id < b->id;
    });
    // Without the entry among them, a fill from before the position opened
    // (the close of one before it) is not taken for its close.
    const uint64_t start = before(kFillClockSlackMs);
    size_t from = ordered.size();
    for (size_t i = 0; i < ordered.size() && from == ordered.size(); ++i)
        if (ordered[i]->time >= start) from = i;
    if (entry_order && *entry_order == 0) entry_order.reset();
    if (entry_order)
        for (size_t i = 0; i < ordered.size(); ++i)
            if (ordered[i]->orderId == *entry_order) {
                from = i + 1;
                break;
            }
    const TradeSide closing = is_long ? TradeSide::Sell : TradeSide::Buy;
    ClosingFills out;
    double value = 0;
    bool one_order = true;
    for (size_t i = from; i < ordered.size(); ++i) {
        const UserTrade& t = *ordered[i];
        if (t.side != closing || !(t.qty > 0) || !std::isfinite(t.qty)) continue;
        // The entry's own fills never close it (a venue's fill that names
        // no side may be read as a sell).
        if (counted.count(t.orderId) || (entry_order && t.orderId == *entry_order)) continue;
        if (out.qty > 0 && t.orderId != out.order_id) one_order = false;
        if (out.qty == 0) out.order_id = t.orderId;
        out.qty += t.qty;
        value += t.qty * t.price;
    }
    if (out.qty > 0) out.avg_price = value / out.qty;
    if (!one_order || out.qty == 0) out.order_id = 0;
    return out;
}

HowClosed how_closed(ExchangeManager& ex, const Credential& c, std::string_view symbol,
                     const KnownPosition& p) {
    HowClosed out;
    for (int64_t id : p.protectives) {
        auto s = ex.algo_status(c, symbol, id, p.owner);
        if (s.ok() &&
            (s->status == "FINISHED" || s->status == "TRIGGERED" || s->status == "TRIGGERING"))
            out.own_order = true;
    }
    auto fills = closing_fills(ex, c, symbol, p.is_long, p.opened_ms, p.entry_order, p.counted);
    if (fills.ok()) out.fills = *fills;
    const double tolerance = std::max(p.tolerance, 0.0);
    const double closed_qty = out.fills ? out.fills->qty : 0;
    out.closed = out.own_order || (closed_qty > 0 && closed_qty >= std::fabs(p.qty) - tolerance);
    out.touched = out.own_order || closed_qty >= std::max(tolerance, 1e-12);
    return out;
}

uint64_t venue_ms_at(const ExchangeManager& ex, uint64_t at_ms, uint64_t now_ms) {
    const uint64_t venue_now = ex.now_ms();
    const uint64_t ago = now_ms > at_ms ? now_ms - at_ms : 0;
    return venue_now > ago ? venue_now - ago : 0;
}

}  // namespace vorlo::exchange
