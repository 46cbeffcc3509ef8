/*
 * Turns a bot's configuration into JSON and back. Writing builds a Json object member by member,
 * and the two text functions pass that object to the json_text writers. Reading fills a scratch
 * value first, so the caller's configuration changes only once the whole input has been accepted.
 * The key names in the writer and the reader have to stay the same.
 */
#include "bot/strategy/model/config.h"

#include "bot/strategy/model/json_text.h"
#include "bot/strategy/model/read_util.h"

namespace vorlo::bot::strategy::model {

void to_json(Json& j, const StrategyConfig& v) {
    j = Json::object();
    j["schemaVersion"] = v.schema_version;
    j["name"] = v.name;
    j["exchangeId"] = v.exchange_id;
    j["market"] = v.market;
    j["symbol"] = v.symbol;
    j["side"] = v.side;
    j["budget"] = v.budget;
    j["leverage"] = v.leverage;
    j["start"] = v.start;
    j["restart"] = v.restart;
    j["maxDrawdownPct"] = opt_json(v.max_drawdown_pct);
    j["pauseOnBtcBreak"] = v.pause_on_btc_break;
    // Left out when false, so a configuration without this pause has the same compact text, and so
    // the same fingerprint, as one written with no such key.
    if (v.pause_in_btc_downtrend) j["pauseInBtcDowntrend"] = true;
    j["portfolioBreaker"] = v.portfolio_breaker;
    j["params"] = v.params;
    j["presetId"] = opt_json(v.preset_id);
}

Status read_json(const json::Ctx& c, const json::Value& v, StrategyConfig& out) {
    StrategyConfig s;
    json::ObjectReader rd(c, v, "StrategyConfig");
    rd.def("schemaVersion", s.schema_version)
        .req("name", s.name)
        .req("exchangeId", s.exchange_id)
        .req("market", s.market)
        .req("symbol", s.symbol)
        .req("side", s.side)
        .req("budget", s.budget)
        .req("leverage", s.leverage)
        .req("start", s.start)
        .def("restart", s.restart)
        .opt("maxDrawdownPct", s.max_drawdown_pct)
        .def("pauseOnBtcBreak", s.pause_on_btc_break)
        .def("pauseInBtcDowntrend", s.pause_in_btc_downtrend)
        .def("portfolioBreaker", s.portfolio_breaker)
        .req("params", s.params)
        .opt("presetId", s.preset_id)
        .array_form(0);
    // The listed numbers are positions in the chain above, counted from 0: 0, 9, 11, 12 and 13 are
    // the def members and 15 is presetId. Adding or moving a member shifts them.
    VORLO_TRY(array_length(c, v, "struct StrategyConfig", 16, {0, 9, 11, 12, 13, 15}));
    VORLO_TRY(rd.finish());
    out = std::move(s);
    return {};
}

std::string compact_text(const StrategyConfig& v) {
    return compact_text(Json(v));
}

std::string pretty_text(const StrategyConfig& v) {
    return pretty_text(Json(v));
}

Result<StrategyConfig> read_config_text(std::string_view text) {
    return json::read_text<StrategyConfig>(text);
}

}  // namespace vorlo::bot::strategy::model
