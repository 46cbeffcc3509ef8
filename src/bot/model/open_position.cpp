#include "bot/model/open_position.h"

#include <algorithm>
#include <cmath>

namespace vorlo::bot::model {

namespace {

template <class T>
Json opt_json(const std::optional<T>& v) {
    return v ? Json(*v) : Json(nullptr);
}

}  // namespace

double OpenPosition::notional() const {
    if (notional_usdt > 0) return notional_usdt;
    if (effective_leverage > 0) return effective_leverage * capital;
    return static_cast<double>(leverage) * capital;
}

uint32_t OpenPosition::leverage_in_force() const {
    uint32_t lev = std::max<uint32_t>(leverage, 1);
    if (!(capital > 0)) return lev;
    double ratio = std::ceil(notional() / capital);
    if (!std::isfinite(ratio) || ratio >= lev) return lev;
    return ratio < 1 ? 1 : static_cast<uint32_t>(ratio);
}

Status OpenPosition::check_finite() const {
    auto planned = [this](std::optional<double> signal::ManagementPlan::*m) {
        return plan ? plan.value().*m : std::nullopt;
    };
    // In the order of the written keys, so the first one is reported.
    const std::pair<const char*, std::optional<double>> numbers[] = {
        {"entry", entry},
        {"tp", tp},
        {"sl", sl},
        {"signalEntry", signal_entry},
        {"riskR", risk_r},
        {"plan.breakeven_at_r", planned(&signal::ManagementPlan::breakeven_at_r)},
        {"plan.partial_at_r", planned(&signal::ManagementPlan::partial_at_r)},
        {"plan.partial_fraction", planned(&signal::ManagementPlan::partial_fraction)},
        {"partialFraction", partial_fraction},
        {"partialPrice", partial_price},
        {"capital", capital},
        {"frAtOpen", fr_at_open},
        {"ldAtOpen", ld_at_open},
        {"qty", qty},
        {"partialQty", partial_qty},
        {"riskPct", risk_pct},
        {"notionalUsdt", notional_usdt},
        {"effectiveLeverage", effective_leverage},
    };
    for (const auto& [key, val] : numbers)
        if (val && !std::isfinite(*val)) return Err{err_code("positionNotFinite", key)};
    return {};
}

Result<std::string> OpenPosition::to_stored_text() const {
    VORLO_TRY(check_finite());
    // A text that is not UTF-8 has no JSON form; refuse it rather than throw.
    try {
        return Json(*this).dump();
    } catch (const Json::type_error&) {
        return Err{"positionTextInvalid"};
    }
}

void to_json(Json& j, const OpenPosition& v) {
    j = Json::object();
    j["signalId"] = v.signal_id;
    j["botKind"] = v.bot_kind;
    j["exchangeId"] = v.exchange_id;
    j["symbol"] = v.symbol;
    j["timeframe"] = opt_json(v.timeframe);
    j["direction"] = v.direction;
    j["entry"] = v.entry;
    j["tp"] = v.tp;
    j["sl"] = v.sl;
    j["signalEntry"] = v.signal_entry;
    j["riskR"] = v.risk_r;
    j["plan"] = opt_json(v.plan);
    j["breakevenArmed"] = v.breakeven_armed;
    j["partialFraction"] = v.partial_fraction;
    j["partialPrice"] = opt_json(v.partial_price);
    j["horizonMs"] = v.horizon_ms;
    j["leverage"] = v.leverage;
    j["capital"] = v.capital;
    j["frAtOpen"] = opt_json(v.fr_at_open);
    j["ldAtOpen"] = opt_json(v.ld_at_open);
    j["openedAt"] = v.opened_at;
    j["live"] = v.live;
    j["qty"] = v.qty;
    j["entryOrderId"] = opt_json(v.entry_order_id);
    j["stopAlgoId"] = opt_json(v.stop_algo_id);
    j["tpAlgoId"] = opt_json(v.tp_algo_id);
    j["stopAtBreakeven"] = v.stop_at_breakeven;
    j["unprotected"] = v.unprotected;
    j["partialQty"] = v.partial_qty;
    j["sizingMode"] = v.sizing_mode;
    j["riskPct"] = opt_json(v.risk_pct);
    j["notionalUsdt"] = v.notional_usdt;
    j["effectiveLeverage"] = v.effective_leverage;
    j["riskCapped"] = v.risk_capped;
    j["tpTarget"] = v.tp_target;
    j["tpFallbackFrom"] = opt_json(v.tp_fallback_from);
    if (v.manual) j["manual"] = true;
    if (v.last_seen_ms != 0) j["lastSeenMs"] = v.last_seen_ms;
    if (v.partial_order_id) j["partialOrderId"] = *v.partial_order_id;
}

// Array form: the values in key order; everything up to "openedAt" must be
// there ("frAtOpen" and "ldAtOpen" have no default in that form).
Status read_json(const json::Ctx& c, const json::Value& v, OpenPosition& out) {
    OpenPosition p;
    json::ObjectReader rd(c, v, "OpenPosition");
    rd.req("signalId", p.signal_id)
        .req("botKind", p.bot_kind)
        .req("exchangeId", p.exchange_id)
        .req("symbol", p.symbol)
        .opt("timeframe", p.timeframe)
        .req("direction", p.direction)
        .req("entry", p.entry)
        .req("tp", p.tp)
        .req("sl", p.sl)
        .def("signalEntry", p.signal_entry)
        .def("riskR", p.risk_r)
        .opt("plan", p.plan)
        .def("breakevenArmed", p.breakeven_armed)
        .def("partialFraction", p.partial_fraction)
        .opt("partialPrice", p.partial_price)
        .def("horizonMs", p.horizon_ms)
        .req("leverage", p.leverage)
        .req("capital", p.capital)
        .opt("frAtOpen", p.fr_at_open)
        .opt("ldAtOpen", p.ld_at_open)
        .req("openedAt", p.opened_at)
        .def("live", p.live)
        .def("qty", p.qty)
        .opt("entryOrderId", p.entry_order_id)
        .opt("stopAlgoId", p.stop_algo_id)
        .opt("tpAlgoId", p.tp_algo_id)
        .def("stopAtBreakeven", p.stop_at_breakeven)
        .def("unprotected", p.unprotected)
        .def("partialQty", p.partial_qty)
        .def("sizingMode", p.sizing_mode)
        .opt("riskPct", p.risk_pct)
        .def("notionalUsdt", p.notional_usdt)
        .def("effectiveLeverage", p.effective_leverage)
        .def("riskCapped", p.risk_capped)
        .def("tpTarget", p.tp_target)
        .opt("tpFallbackFrom", p.tp_fallback_from)
        .def("manual", p.manual)
        .def("lastSeenMs", p.last_seen_ms)
        .array_form(21);
    VORLO_TRY(rd.finish());
    // Read beside the members above, in the object form alone: the array
    // form and its texts stay those of the earlier records.
    if (v.is_object())
        if (const json::Value* id = v.find("partialOrderId"))
            VORLO_TRY(read_value(c, *id, p.partial_order_id));
    out = std::move(p);
    return {};
}

}  // namespace vorlo::bot::model
