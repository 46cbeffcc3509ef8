#include "bot/model/bot_config.h"

#include <algorithm>
#include <cmath>

#include "platform/text.h"

namespace vorlo::bot::model {

namespace {

template <class T>
Json opt_json(const std::optional<T>& v) {
    return v ? Json(*v) : Json(nullptr);
}

bool within(double v, double lo, double hi) {
    return std::isfinite(v) && v >= lo && v <= hi;
}

std::string pct_range(double lo, double hi) {
    return num_text(lo) + "%\u2013" + num_text(hi) + "%";
}

bool custom_pct_ok(const TakeProfitTarget& t) {
    return !t.is_custom() || within(t.pct, 0.1, 1000);
}

// Nesting of containers, counted as the text reader counts it.
unsigned depth(const Json& j) {
    if (!j.is_structured()) return 0;
    unsigned inner = 0;
    for (const auto& e : j) inner = std::max(inner, depth(e));
    return inner + 1;
}

}  // namespace

BotConfig BotConfig::new_default(BotKind kind, std::string exchange_id) {
    BotConfig c;
    c.kind = kind;
    c.exchange_id = std::move(exchange_id);
    c.max_positions = 3;
    c.capital = 100;
    c.leverage = kind == BotKind::Spot ? 1 : 3;
    c.sizing = SizingMode::Risk;
    c.risk_per_trade_pct = 1.0;
    c.max_signal_age_min = 240;
    if (kind == BotKind::TradingView) c.tv = TvSettings{};
    if (kind == BotKind::Pine) c.pine = PineSettings{};
    return c;
}

TakeProfitTarget BotConfig::take_profit_for(std::string_view symbol) const {
    for (const auto& [key, target] : take_profit_overrides)
        if (ascii_iequals(key, symbol)) return target;
    return take_profit;
}

Status BotConfig::validate() const {
    if (max_positions == 0) return Err{"botMaxPositionsMin"};
    if (!std::isfinite(capital) || !(capital > 0)) return Err{"botCapitalInvalid"};
    if (leverage == 0) return Err{"botLeverageMin"};
    if (min_confidence && !within(*min_confidence, 0, 1)) return Err{"botConfidenceRange"};
    if (max_loss_pct && !(std::isfinite(*max_loss_pct) && *max_loss_pct > 0))
        return Err{"botMaxLossInvalid"};
    if (direction && !ascii_iequals(*direction, "long") && !ascii_iequals(*direction, "short") &&
        !ascii_iequals(*direction, "all"))
        return Err{"botDirectionInvalid"};
    if (sizing == SizingMode::Risk && !within(risk_per_trade_pct, 0.1, 5))
        return Err{err_code("botRiskRange", pct_range(0.1, 5))};
    if (!custom_pct_ok(take_profit))
        return Err{err_code("botTakeProfitRange", pct_range(0.1, 1000))};
    for (const auto& [key, target] : take_profit_overrides) {
        if (trim_ws(key).empty()) return Err{"botTakeProfitSymbol"};
        if (!custom_pct_ok(target))
            return Err{err_code("botTakeProfitRange", key + ": " + pct_range(0.1, 1000))};
    }
    if (kind == BotKind::TradingView) {
        if (!tv) return Err{"tvSettingsMissing"};
        VORLO_TRY(tv->validate());
    }
    if (kind == BotKind::Pine) {
        if (!pine) return Err{"pineSettingsMissing"};
        VORLO_TRY(pine->validate());
        if (mode == TradeMode::Live && !pine->stop_pct) return Err{"pineLiveStopRequired"};
    }
    return {};
}

Status BotConfig::check_finite() const {
    std::vector<std::pair<std::string, std::optional<double>>> numbers = {
        {"capital", capital},
        {"minConfidence", min_confidence},
        {"maxLossPct", max_loss_pct},
        {"riskPerTradePct", risk_per_trade_pct},
    };
    if (take_profit.is_custom()) numbers.emplace_back("takeProfit", take_profit.pct);
    for (const auto& [key, target] : take_profit_overrides)
        if (target.is_custom()) numbers.emplace_back("takeProfitOverrides." + key, target.pct);
    if (tv) {
        numbers.emplace_back("tv.budgetUsdt", tv->budget_usdt);
        numbers.emplace_back("tv.maxSizeUsdt", tv->max_size_usdt);
        numbers.emplace_back("tv.priceGuardPct", tv->price_guard_pct);
    }
    if (pine) {
        numbers.emplace_back("pine.budgetUsdt", pine->budget_usdt);
        numbers.emplace_back("pine.maxSizeUsdt", pine->max_size_usdt);
        numbers.emplace_back("pine.stopPct", pine->stop_pct);
        numbers.emplace_back("pine.takeProfitPct", pine->take_profit_pct);
        numbers.emplace_back("pine.priceGuardPct", pine->price_guard_pct);
    }
    for (const auto& [key, val] : numbers)
        if (val && !std::isfinite(*val)) return Err{err_code("configNotFinite", key)};
    return {};
}

Result<std::string> BotConfig::to_stored_text() const {
    VORLO_TRY(check_finite());
    Json j = *this;
    // Input overrides may nest freely; deeper than the text reader accepts,
    // the stored text would not read back.
    if (depth(j) > json::kDefaultMaxDepth) return Err{"configTooDeep"};
    // A text that is not UTF-8 has no JSON form; refuse it rather than throw.
    try {
        return j.dump();
    } catch (const Json::type_error&) {
        return Err{"configTextInvalid"};
    }
}

void to_json(Json& j, const BotConfig& v) {
    j = Json::object();
    j["kind"] = v.kind;
    j["exchangeId"] = v.exchange_id;
    j["maxPositions"] = v.max_positions;
    j["capital"] = v.capital;
    j["leverage"] = v.leverage;
    j["minConfidence"] = opt_json(v.min_confidence);
    j["direction"] = opt_json(v.direction);
    j["symbols"] = v.symbols;
    j["combos"] = v.combos;
    j["engines"] = v.engines;
    j["live"] = v.live;
    if (v.mode == TradeMode::Live) j["mode"] = v.mode;
    j["maxLossPct"] = opt_json(v.max_loss_pct);
    j["sizing"] = v.sizing;
    j["riskPerTradePct"] = v.risk_per_trade_pct;
    j["takeProfit"] = v.take_profit;
    Json overrides = Json::object();
    for (const auto& [key, target] : v.take_profit_overrides) overrides[key] = target;
    j["takeProfitOverrides"] = std::move(overrides);
    j["maxSignalAgeMin"] = v.max_signal_age_min;
    if (v.tv) j["tv"] = *v.tv;
    if (v.pine) j["pine"] = *v.pine;
}

Status read_json(const json::Ctx& c, const json::Value& v, BotConfig& out) {
    BotConfig b;
    json::ObjectReader rd(c, v, "BotConfig");
    rd.req("kind", b.kind)
        .req("exchangeId", b.exchange_id)
        .req("maxPositions", b.max_positions)
        .req("capital", b.capital)
        .req("leverage", b.leverage)
        .opt("minConfidence", b.min_confidence)
        .opt("direction", b.direction)
        .def("symbols", b.symbols)
        .def("combos", b.combos)
        .def("engines", b.engines)
        .def("live", b.live)
        .def("mode", b.mode)
        .opt("maxLossPct", b.max_loss_pct)
        .def("sizing", b.sizing)
        .def("riskPerTradePct", b.risk_per_trade_pct)
        .def("takeProfit", b.take_profit)
        .def("takeProfitOverrides", b.take_profit_overrides)
        .def("maxSignalAgeMin", b.max_signal_age_min)
        .opt("tv", b.tv)
        .opt("pine", b.pine)
        .array_form(5);
    VORLO_TRY(rd.finish());
    out = std::move(b);
    return {};
}

}  // namespace vorlo::bot::model
