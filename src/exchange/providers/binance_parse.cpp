#include "exchange/providers/binance_parse.h"

#include <limits>

#include "exchange/providers/binance_num.h"
#include "platform/json_reader.h"

namespace vorlo::binance {

namespace {

constexpr unsigned kDepth = 32;

struct RawOrder {
    int64_t orderId = 0;
    std::string executedQty;
    std::optional<std::string> avgPrice, cumQuote;
};
struct RawOrderState {
    int64_t orderId = 0;
    std::string status, executedQty;
    std::optional<std::string> avgPrice, cumQuote, origQty;
    int64_t time = 0;
};
struct RawRecentOrder {
    int64_t orderId = 0;
    std::string side, status, executedQty, clientOrderId;
    bool reduceOnly = false, closePosition = false;
    std::optional<std::string> avgPrice, cumQuote;
    uint64_t updateTime = 0;
};
struct RawDualSide {
    bool dualSidePosition = false;
};

Status read_json(const json::Ctx& c, const json::Value& v, RawOrder& o) {
    json::ObjectReader rd(c, v, "RawOrder");
    rd.req("orderId", o.orderId)
        .req("executedQty", o.executedQty)
        .opt("avgPrice", o.avgPrice)
        .opt("cumQuote", o.cumQuote);
    return rd.finish();
}
Status read_json(const json::Ctx& c, const json::Value& v, RawOrderState& o) {
    json::ObjectReader rd(c, v, "RawOrderState");
    rd.req("orderId", o.orderId)
        .req("status", o.status)
        .req("executedQty", o.executedQty)
        .opt("avgPrice", o.avgPrice)
        .opt("cumQuote", o.cumQuote)
        .opt("origQty", o.origQty)
        .def("time", o.time);
    return rd.finish();
}
Status read_json(const json::Ctx& c, const json::Value& v, RawRecentOrder& o) {
    json::ObjectReader rd(c, v, "RawRecentOrder");
    rd.req("orderId", o.orderId)
        .req("side", o.side)
        .req("status", o.status)
        .req("executedQty", o.executedQty)
        .def("clientOrderId", o.clientOrderId)
        .def("reduceOnly", o.reduceOnly)
        .def("closePosition", o.closePosition)
        .opt("avgPrice", o.avgPrice)
        .opt("cumQuote", o.cumQuote)
        .def("updateTime", o.updateTime);
    return rd.finish();
}
Status read_json(const json::Ctx& c, const json::Value& v, RawDualSide& o) {
    json::ObjectReader rd(c, v, "RawDualSide");
    rd.req("dualSidePosition", o.dualSidePosition);
    return rd.finish();
}

struct Fill {
    double qty = 0;
    double avg = 0;
};

// Quantity and average price, the average falling back to cumQuote ÷ qty.
std::optional<Fill> derive(const std::string& executed, const std::optional<std::string>& avg_price,
                           const std::optional<std::string>& cum_quote) {
    auto qty = strict_number(executed);
    if (!qty) return std::nullopt;
    Fill f{*qty, 0};
    if (avg_price) {
        auto a = strict_number(*avg_price);
        if (!a) return std::nullopt;
        if (*a > 0) {
            f.avg = *a;
            return f;
        }
    }
    double cq = 0;
    if (cum_quote) {
        auto c = strict_number(*cum_quote);
        if (!c) return std::nullopt;
        cq = *c;
    }
    f.avg = (cq > 0 && f.qty > 0) ? cq / f.qty : 0;
    return f;
}

bool flag(const json::Value* v) {
    return v && ((v->type == json::Type::Bool && v->b) || (v->is_string() && v->s == "true"));
}

std::optional<int64_t> signed_int(const json::Value* v) {
    if (!v) return std::nullopt;
    if (v->type == json::Type::Int) return v->i;
    if (v->type == json::Type::UInt &&
        v->u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return static_cast<int64_t>(v->u);
    return std::nullopt;
}

std::optional<std::string> nonempty_string(const json::Value* v) {
    if (v && v->is_string() && !v->s.empty()) return v->s;
    return std::nullopt;
}

std::string type_word(const json::Value& row, const char* primary, const char* fallback) {
    if (auto s = nonempty_string(row.find(primary))) return *s;
    if (const auto* f = row.find(fallback); f && f->is_string()) return f->s;
    return {};
}

std::optional<OpenOrder> open_row(const json::Value& row, bool algo) {
    if (!row.is_object()) return std::nullopt;
    OpenOrder o;
    o.algo = algo;
    o.closePosition = flag(row.find("closePosition"));
    auto id = signed_int(row.find(algo ? "algoId" : "orderId"));
    if (!id) return std::nullopt;
    o.id = *id;
    auto sym = nonempty_string(row.find("symbol"));
    auto side = nonempty_string(row.find("side"));
    if (!sym || !side) return std::nullopt;
    o.symbol = *sym;
    o.side = *side;
    if (algo) {
        o.orderType = type_word(row, "orderType", "type");
        o.trigger = tolerant_number(row.find("triggerPrice"));
        if (!o.trigger) o.trigger = tolerant_number(row.find("slTriggerPrice"));
        if (!o.trigger) o.trigger = tolerant_number(row.find("tpTriggerPrice"));
    } else {
        o.orderType = type_word(row, "type", "origType");
        o.trigger = tolerant_number(row.find("stopPrice"));
    }
    o.price = tolerant_number(row.find("price"));
    if (!o.closePosition) o.qty = tolerant_number(row.find(algo ? "quantity" : "origQty"));
    o.reduceOnly = flag(row.find("reduceOnly"));
    o.clientId = nonempty_string(row.find(algo ? "clientAlgoId" : "clientOrderId"));
    return o;
}

std::optional<std::vector<OpenOrder>> open_list(std::string_view body, bool algo) {
    auto rows = open_orders_rows(body);
    if (!rows) return std::nullopt;
    std::vector<OpenOrder> out;
    for (const auto& r : *rows) {
        auto o = open_row(r, algo);
        if (!o) return std::nullopt;
        out.push_back(std::move(*o));
    }
    return out;
}

Json opt_num(const std::optional<double>& d) {
    return d ? Json(*d) : Json(nullptr);
}

}  // namespace

Status read_json(const json::Ctx& c, const json::Value& v, RawAlgo& o) {
    json::ObjectReader rd(c, v, "RawAlgo");
    rd.req("algoId", o.algoId).opt("algoStatus", o.algoStatus);
    return rd.finish();
}

Json to_json(const OpenOrder& o) {
    Json j = Json::object();
    j["id"] = o.id;
    j["algo"] = o.algo;
    j["symbol"] = o.symbol;
    j["side"] = o.side;
    j["orderType"] = o.orderType;
    j["trigger"] = opt_num(o.trigger);
    j["price"] = opt_num(o.price);
    j["qty"] = opt_num(o.qty);
    j["closePosition"] = o.closePosition;
    j["reduceOnly"] = o.reduceOnly;
    j["clientId"] = o.clientId ? Json(*o.clientId) : Json(nullptr);
    return j;
}

std::optional<RawAlgo> read_raw_algo(std::string_view body) {
    auto r = json::read_text<RawAlgo>(body, kDepth);
    if (!r) return std::nullopt;
    return std::move(*r);
}

std::optional<int64_t> parse_order_ack(std::string_view body) {
    auto v = json::parse(body, kDepth);
    if (!v || !v->is_object()) return std::nullopt;
    return signed_int(v->find("orderId"));
}

std::optional<OrderFill> parse_order_fill(std::string_view body) {
    auto r = json::read_text<RawOrder>(body, kDepth);
    if (!r) return std::nullopt;
    auto f = derive(r->executedQty, r->avgPrice, r->cumQuote);
    if (!f || !(f->qty > 0) || !(f->avg > 0)) return std::nullopt;
    return OrderFill{r->orderId, f->avg, f->qty};
}

std::optional<OrderState> parse_order_state(std::string_view body) {
    auto r = json::read_text<RawOrderState>(body, kDepth);
    if (!r) return std::nullopt;
    auto f = derive(r->executedQty, r->avgPrice, r->cumQuote);
    if (!f) return std::nullopt;
    std::optional<double> orig;
    if (r->origQty) {
        orig = strict_number(*r->origQty);
        if (!orig) return std::nullopt;
    }
    return OrderState{
        r->orderId, std::move(r->status), f->qty, f->avg, f->qty > 0 && f->avg > 0, orig, r->time};
}

std::optional<std::vector<json::Value>> open_orders_rows(std::string_view body) {
    auto v = json::parse(body, kDepth);
    if (!v) return std::nullopt;
    if (v->is_array()) return std::move(v->items);
    if (v->is_object())
        if (const auto* o = v->find("orders"); o && o->is_array()) return o->items;
    return std::nullopt;
}

std::optional<size_t> parse_open_count(std::string_view body) {
    auto rows = open_orders_rows(body);
    if (!rows) return std::nullopt;
    return rows->size();
}

std::optional<std::vector<OpenOrder>> parse_open_orders(std::string_view body) {
    return open_list(body, false);
}
std::optional<std::vector<OpenOrder>> parse_open_algo_orders(std::string_view body) {
    return open_list(body, true);
}

std::optional<std::optional<std::string>> parse_algo_status(std::string_view body) {
    auto r = read_raw_algo(body);
    if (!r) return std::nullopt;
    return std::optional<std::optional<std::string>>(std::move(r->algoStatus));
}

std::optional<double> parse_algo_trigger(std::string_view body) {
    auto v = json::parse(body, kDepth);
    if (!v || !v->is_object()) return std::nullopt;
    return tolerant_number(v->find("triggerPrice"));
}

std::optional<std::vector<RecentOrder>> parse_recent_orders(std::string_view body) {
    auto rows = json::read_text<std::vector<RawRecentOrder>>(body, kDepth);
    if (!rows) return std::nullopt;
    std::vector<RecentOrder> out;
    for (auto& r : *rows) {
        auto f = derive(r.executedQty, r.avgPrice, r.cumQuote);
        if (!f) return std::nullopt;
        if (r.updateTime > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            return std::nullopt;
        out.push_back(RecentOrder{r.orderId, std::move(r.clientOrderId), std::move(r.status),
                                  r.side == "BUY", r.reduceOnly || r.closePosition, f->qty, f->avg,
                                  static_cast<int64_t>(r.updateTime)});
    }
    return out;
}

std::optional<bool> parse_dual_side(std::string_view body) {
    auto r = json::read_text<RawDualSide>(body, kDepth);
    if (!r) return std::nullopt;
    return r->dualSidePosition;
}

}  // namespace vorlo::binance
