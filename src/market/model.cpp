#include "market/model.h"

#include <cmath>

namespace vorlo::market::model {

namespace {

// Non-null everywhere: a present null is a type error, not a missing key.
template <class T>
json::ObjectReader::FieldFn strict(T& out) {
    return [&out](const json::Ctx& c, const json::Value& v) -> Status {
        if (v.is_null()) return c.invalid_type(v, "a value");
        return json::read_value(c, v, out);
    };
}

Status finite(const json::Ctx& c, const json::Value& near, double v, bool positive) {
    if (!std::isfinite(v) || (positive && !(v > 0)))
        return c.invalid_value(near, positive ? "a finite price above 0" : "a finite number");
    return {};
}

}  // namespace

std::string_view word(DepthMarket m) {
    return m == DepthMarket::Spot ? "spot" : "futures";
}

bool matches_source(DepthMarket m, std::string_view source) {
    if (source.empty()) return true;
    std::string needle = ".";
    needle += word(m);
    needle += '.';
    return source.find(needle) != std::string_view::npos;
}

Status read_json(const json::Ctx& c, const json::Value& v, BtcMacro& out) {
    VORLO_TRY(json::ObjectReader(c, v, "BtcMacro")
                  .custom("price", true, strict(out.price))
                  .custom("change_pct", false, strict(out.change_pct))
                  .custom("trend", true, strict(out.trend))
                  .custom("trend_strength", false, strict(out.trend_strength))
                  .custom("market_phase", false, strict(out.market_phase))
                  .custom("btcd_veto_long", false, strict(out.btcd_veto_long))
                  .custom("pulse_alert", false, strict(out.pulse_alert))
                  .finish());
    VORLO_TRY(finite(c, v, out.price, true));
    VORLO_TRY(finite(c, v, out.change_pct, false));
    return finite(c, v, out.trend_strength, false);
}

Status read_json(const json::Ctx& c, const json::Value& v, DepthAnalysis& out) {
    VORLO_TRY(json::ObjectReader(c, v, "DepthAnalysis")
                  .custom("symbol", true, strict(out.symbol))
                  .custom("bid_depth_usd", true, strict(out.bid_depth_usd))
                  .custom("ask_depth_usd", true, strict(out.ask_depth_usd))
                  .custom("imbalance", false, strict(out.imbalance))
                  .custom("spread_bps", false, strict(out.spread_bps))
                  .custom("truncated", false, strict(out.truncated))
                  .custom("source", false, strict(out.source))
                  .finish());
    VORLO_TRY(finite(c, v, out.bid_depth_usd, false));
    VORLO_TRY(finite(c, v, out.ask_depth_usd, false));
    if (out.bid_depth_usd < 0 || out.ask_depth_usd < 0)
        return c.invalid_value(v, "a depth of 0 or more");
    return {};
}

Status read_json(const json::Ctx& c, const json::Value& v, FundingRate& out) {
    VORLO_TRY(json::ObjectReader(c, v, "FundingRate")
                  .custom("symbol", true, strict(out.symbol))
                  .custom("rate", true, strict(out.rate))
                  .custom("annualized", false, strict(out.annualized))
                  .custom("next_funding", false, strict(out.next_funding))
                  .finish());
    return finite(c, v, out.rate, false);
}

Status read_json(const json::Ctx& c, const json::Value& v, FundingRatesResponse& out) {
    return json::ObjectReader(c, v, "FundingRatesResponse")
        .custom("rates", false, strict(out.rates))
        .opt("available", out.available)
        .custom("stale", false, strict(out.stale))
        .finish();
}

void to_json(Json& j, const BtcMacro& v) {
    j = Json::object();
    j["price"] = v.price;
    j["change_pct"] = v.change_pct;
    j["trend"] = v.trend;
    j["trend_strength"] = v.trend_strength;
    j["market_phase"] = v.market_phase;
    j["btcd_veto_long"] = v.btcd_veto_long;
    j["pulse_alert"] = v.pulse_alert;
}

void to_json(Json& j, const DepthAnalysis& v) {
    j = Json::object();
    j["symbol"] = v.symbol;
    j["bid_depth_usd"] = v.bid_depth_usd;
    j["ask_depth_usd"] = v.ask_depth_usd;
    j["imbalance"] = v.imbalance;
    j["spread_bps"] = v.spread_bps;
    j["truncated"] = v.truncated;
    j["source"] = v.source;
}

void to_json(Json& j, const FundingRate& v) {
    j = Json::object();
    j["symbol"] = v.symbol;
    j["rate"] = v.rate;
    j["annualized"] = v.annualized;
    j["next_funding"] = v.next_funding;
}

}  // namespace vorlo::market::model
