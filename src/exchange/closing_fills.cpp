#include "exchange/closing_fills.h"

#include <algorithm>
#include <cmath>

namespace vorlo::exchange {

namespace {

// Fills folded into one side's quantity, price and fees.
class Sum {
  public:
    void add(const UserTrade& t, double qty) {
        if (!(qty > 0)) return;
        if (out_.qty > 0 && t.orderId != out_.order_id) one_order_ = false;
        if (out_.qty == 0) out_.order_id = t.orderId;
        out_.qty += qty;
        value_ += qty * t.price;
        // A fill taken in part brings its share of the fee.
        out_.commission += t.commission * (qty / t.qty);
        if (t.commissionAsset != "USDT") out_.fees_all_usdt = false;
    }
    void add(const Sum& s) {
        if (!(s.out_.qty > 0)) return;
        if (out_.qty > 0 && (!s.one_order_ || s.out_.order_id != out_.order_id)) one_order_ = false;
        if (out_.qty == 0) {
            out_.order_id = s.out_.order_id;
            one_order_ = s.one_order_;
        }
        out_.qty += s.out_.qty;
        value_ += s.value_;
        out_.commission += s.out_.commission;
        out_.fees_all_usdt = out_.fees_all_usdt && s.out_.fees_all_usdt;
    }
    ClosingFills done() const {
        ClosingFills f = out_;
        if (f.qty > 0) f.avg_price = value_ / f.qty;
        if (!one_order_ || f.qty == 0) f.order_id = 0;
        return f;
    }

  private:
    ClosingFills out_;
    double value_ = 0;
    bool one_order_ = true;
};

bool carried_out(const std::string& status) {
    return status == "FINISHED" || status == "TRIGGERED" || status == "TRIGGERING";
}

}  // namespace

HowClosed fold_own_share(const std::vector<UserTrade>& trades, const KnownPosition& p,
                         const std::vector<std::optional<bool>>& carried) {
    HowClosed out;
    const double tolerance = std::max(p.tolerance, 0.0);
    bool status_unread = false;
    // A stop carried out is what closed it even when its take-profit reads
    // carried out too (on a position opened since).
    for (size_t i = 0; i < p.protectives.size(); ++i) {
        const std::optional<bool> done = i < carried.size() ? carried[i] : std::nullopt;
        const bool take_profit = p.take_profit == p.protectives[i];
        if (!done) {
            status_unread = true;
        } else if (*done && (!out.fired || out.by == HowClosed::By::TakeProfit) && !take_profit) {
            out.fired = p.protectives[i];
            out.by = HowClosed::By::Stop;
        } else if (*done && !out.fired) {
            out.fired = p.protectives[i];
            out.by = HowClosed::By::TakeProfit;
        }
    }
    out.own_order = out.fired.has_value();

    std::vector<const UserTrade*> ordered;
    ordered.reserve(trades.size());
    for (const auto& t : trades) ordered.push_back(&t);
    std::stable_sort(ordered.begin(), ordered.end(), [](const UserTrade* a, const UserTrade* b) {
        return a->time != b->time ? a->time < b->time : a->id < b->id;
    });
    const std::optional<int64_t> entry =
        p.entry_order && *p.entry_order != 0 ? p.entry_order : std::nullopt;
    auto minus = [](uint64_t a, uint64_t b) { return a > b ? a - b : 0; };
    // The fold starts just before the entry's first fill, else a moment
    // before it opened (a fill from before, the close of one before it, is
    // not its close).
    uint64_t start = minus(p.opened_ms, kFillClockSlackMs);
    for (const UserTrade* t : ordered)
        if (entry && t->orderId == *entry) {
            start = minus(t->time, kFillClockSlackMs);
            break;
        }
    const TradeSide opening = p.is_long ? TradeSide::Buy : TradeSide::Sell;
    auto mine = [&](int64_t id) {
        return (entry && id == *entry) || p.counted.count(id) || p.own_orders.count(id);
    };
    auto counts = [&](const UserTrade& t) {
        return t.time >= start && t.qty > 0 && std::isfinite(t.qty);
    };
    // The entry's own fills open it, whatever side a venue's fill names.
    auto opens = [&](const UserTrade& t) {
        return (entry && t.orderId == *entry) || t.side == opening;
    };
    // Its records count the fills of its entry and of what it booked: what
    // it held before them.
    double own = std::max(p.qty, 0.0);
    for (const UserTrade* t : ordered)
        if (counts(*t) && ((entry && t->orderId == *entry) || p.counted.count(t->orderId)))
            own += opens(*t) ? -t->qty : t->qty;
    own = std::max(own, 0.0);
    double others = std::max(p.others_at_open, 0.0);
    Sum opened, own_closes, by_others;
    double touched = 0;
    for (const UserTrade* tp : ordered) {
        const UserTrade& t = *tp;
        if (!counts(t)) continue;
        if (mine(t.orderId)) {
            if (opens(t)) {
                own += t.qty;
                opened.add(t, t.qty);
                continue;
            }
            // A close-position order of its own closes the others' share too.
            const double take = std::min(t.qty, own);
            own -= take;
            others = std::max(others - (t.qty - take), 0.0);
            own_closes.add(t, take);
            if (!p.counted.count(t.orderId)) touched += take;
            continue;
        }
        if (opens(t)) {
            others += t.qty;
            continue;
        }
        // Someone else's close takes from what others hold first.
        const double from_others = std::min(t.qty, others);
        others -= from_others;
        const double take = std::min(t.qty - from_others, own);
        own -= take;
        by_others.add(t, take);
        touched += take;
    }
    if (own < tolerance) own = 0;
    out.own = own;
    out.others = others;
    out.entry = opened.done();
    out.own_closes = own_closes.done();
    out.by_others = by_others.done();
    Sum exit;
    exit.add(own_closes);
    exit.add(by_others);
    out.fills = exit.done();
    out.touched = out.own_order || touched >= std::max(tolerance, 1e-12);

    if (!out.own_order && own == 0) {
        out.closed = true;
        out.by = by_others.done().qty > 0 ? HowClosed::By::Others : HowClosed::By::OwnClose;
    }
    if (out.own_order) out.closed = true;
    if (out.closed) out.own = 0;
    // An own stop whose status is not known may have been carried out:
    // without an account amount that shows the share still held, nothing
    // tells it did not. Fills that closed the share tell it closed, by
    // whichever order.
    if (!out.own_order && status_unread && !out.closed && !p.account) out.unknown = true;
    if (p.account) {
        const double amount = std::isfinite(*p.account) ? *p.account : 0;
        const double same_side = p.is_long ? std::max(amount, 0.0) : std::max(-amount, 0.0);
        if (out.closed) {
            out.beyond = std::fabs(amount);
        } else if (same_side + tolerance < own) {
            // The fills do not show how it came to hold less: not yet read.
            out.unknown = true;
            out.beyond = std::fabs(amount) - same_side;
        } else {
            out.beyond = std::max(same_side - own, 0.0);
            if (out.beyond < tolerance) out.beyond = 0;
        }
    }
    return out;
}

HowClosed how_closed(ExchangeManager& ex, const Credential& c, std::string_view symbol,
                     const KnownPosition& p) {
    std::vector<std::optional<bool>> carried;
    for (int64_t id : p.protectives) {
        auto s = ex.algo_status(c, symbol, id, p.owner);
        if (s.ok())
            carried.push_back(carried_out(s->status));
        else if (is_rejected(s.error(), -2013))
            carried.push_back(false);  // never there, or long gone
        else
            carried.push_back(std::nullopt);
    }
    const uint64_t from = p.opened_ms > kFillSearchMarginMs ? p.opened_ms - kFillSearchMarginMs : 0;
    auto trades = ex.user_trades(c, symbol, from);
    if (!trades.ok()) {
        // Unread fills are unknown, never untouched; only the holder's own
        // stop or take-profit carried out tells how it closed.
        HowClosed out = fold_own_share({}, p, carried);
        out.fills.reset();
        out.own = out.own_order ? 0 : std::max(p.qty, 0.0);
        out.others = 0;
        out.touched = out.own_order;
        if (!out.own_order) {
            out.unknown = true;
            out.closed = false;
            out.by = HowClosed::By::None;
            out.beyond = 0;
        }
        return out;
    }
    KnownPosition known = p;
    // On Binance the book of the orders this install placed names its own
    // closes and what its stops became: those that came after its entry (an
    // earlier position's orders on the symbol are not this one's).
    if (c.exchange_id == "binance") {
        uint64_t since = p.opened_ms;
        if (p.entry_order && *p.entry_order != 0)
            for (const auto& t : *trades)
                if (t.orderId == *p.entry_order) since = std::min(since, t.time);
        const OwnBook book = ex.own_order_book().snapshot();
        const TradeSide closing = p.is_long ? TradeSide::Sell : TradeSide::Buy;
        for (const auto& t : *trades)
            if (t.side == closing && t.time >= since && !known.counted.count(t.orderId) &&
                book.owns_order(symbol, t.orderId))
                known.own_orders.insert(t.orderId);
        // A stop or take-profit whose status could not be read was carried
        // out when a fill since its entry is of the order the venue told it
        // became.
        for (size_t i = 0; i < p.protectives.size() && i < carried.size(); ++i) {
            if (carried[i]) continue;
            for (const OwnOrder& o : book.orders) {
                if (o.kind != OwnKind::Algo || o.id != p.protectives[i] || o.symbol != symbol ||
                    !o.actualOrderId)
                    continue;
                for (const auto& t : *trades)
                    if (t.orderId == *o.actualOrderId && t.time >= since) carried[i] = true;
            }
        }
    }
    return fold_own_share(*trades, known, carried);
}

uint64_t venue_ms_at(const ExchangeManager& ex, uint64_t at_ms, uint64_t now_ms) {
    const uint64_t venue_now = ex.now_ms();
    const uint64_t ago = now_ms > at_ms ? now_ms - at_ms : 0;
    return venue_now > ago ? venue_now - ago : 0;
}

}  // namespace vorlo::exchange
