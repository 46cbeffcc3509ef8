#include "exchange/providers/binance_fills.h"

#include <algorithm>

#include "exchange/providers/binance_num.h"
#include "platform/json_reader.h"

namespace vorlo::binance {

namespace {

struct RawTrade {
    int64_t id = 0, orderId = 0;
    std::string side, price, qty, commission, commissionAsset;
    uint64_t time = 0;
};

Status read_json(const json::Ctx& c, const json::Value& v, RawTrade& t) {
    json::ObjectReader rd(c, v, "RawTrade");
    rd.req("id", t.id)
        .req("orderId", t.orderId)
        .req("side", t.side)
        .req("price", t.price)
        .req("qty", t.qty)
        .req("commission", t.commission)
        .req("commissionAsset", t.commissionAsset)
        .req("time", t.time);
    return rd.finish();
}

}  // namespace

std::optional<std::vector<UserTrade>> parse_user_trades(std::string_view body) {
    auto raw = json::read_text<std::vector<RawTrade>>(body, 16);
    if (!raw) return std::nullopt;
    std::vector<UserTrade> out;
    out.reserve(raw->size());
    for (auto& r : *raw) {
        UserTrade t;
        if (r.side == "BUY")
            t.side = TradeSide::Buy;
        else if (r.side == "SELL")
            t.side = TradeSide::Sell;
        else
            return std::nullopt;
        auto price = strict_number(r.price), qty = strict_number(r.qty),
             fee = strict_number(r.commission);
        if (!price || !qty || !fee) return std::nullopt;
        t.id = r.id;
        t.orderId = r.orderId;
        t.price = *price;
        t.qty = *qty;
        t.commission = *fee;
        t.commissionAsset = std::move(r.commissionAsset);
        t.time = r.time;
        out.push_back(std::move(t));
    }
    return out;
}

std::optional<FillSummary> summarize_fills(const std::vector<UserTrade>& trades, bool is_long,
                                           std::optional<int64_t> entry_order_id) {
    std::vector<const UserTrade*> ordered;
    ordered.reserve(trades.size());
    for (const auto& t : trades) ordered.push_back(&t);
    std::stable_sort(ordered.begin(), ordered.end(), [](const UserTrade* a, const UserTrade* b) {
        if (a->time != b->time) return a->time < b->time;
        return a->id < b->id;
    });
    const TradeSide entry = is_long ? TradeSide::Buy : TradeSide::Sell;

    std::optional<uint64_t> start;
    if (entry_order_id) {
        for (const auto* t : ordered)
            if (t->orderId == *entry_order_id && (!start || t->time < *start)) start = t->time;
    }
    if (!start) {
        for (const auto* t : ordered)
            if (t->side == entry) {
                start = t->time;
                break;
            }
    }
    if (!start) return std::nullopt;

    FillSummary s;
    double entry_notional = 0, exit_notional = 0;
    for (const auto* t : ordered) {
        if (t->time < *start) continue;
        if (t->side == entry) {
            if (s.exitQty > 0) break;
            s.entryQty += t->qty;
            entry_notional += t->qty * t->price;
        } else {
            if (!(s.entryQty > 0)) continue;
            s.exitQty += t->qty;
            exit_notional += t->qty * t->price;
        }
        s.commissionSum += t->commission;
        if (t->commissionAsset != "USDT") s.feesAllUsdt = false;
        if (s.exitQty >= s.entryQty - 1e-9) break;
    }
    if (!(s.entryQty > 0) || !(s.exitQty > 0)) return std::nullopt;
    s.entryAvgPrice = entry_notional / s.entryQty;
    s.exitAvgPrice = exit_notional / s.exitQty;
    return s;
}

}  // namespace vorlo::binance
