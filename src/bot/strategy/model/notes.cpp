/*
 * Writes the engine's small records as JSON and reads back those that are kept: the stop that
 * paused a bot, the capital-use counters and the pending closes. The two record readers fill a
 * local copy and assign it only after finish succeeds, so a failed read leaves the caller's record
 * as it was. Notes have only a writer.
 */
#include "bot/strategy/model/notes.h"

#include "bot/strategy/model/json_text.h"
#include "bot/strategy/model/read_util.h"

namespace vorlo::bot::strategy::model {

void to_json(Json& j, const StrategyNote& v) {
    j = Json::object();
    j["atMs"] = v.at_ms;
    j["botId"] = v.bot_id;
    j["symbol"] = v.symbol;
    j["key"] = v.key;
    j["detail"] = opt_json(v.detail);
}

void to_json(Json& j, const StopPause& v) {
    j = Json::object();
    j["atMs"] = v.at_ms;
    j["exit"] = v.exit;
    j["seq"] = v.seq;
    j["price"] = opt_json(v.price);
    j["pnlQuote"] = opt_json(v.pnl_quote);
}

void to_json(Json& j, const Utilisation& v) {
    j = Json::object();
    j["marginBars"] = v.margin_bars;
    j["commitBars"] = v.commit_bars;
    j["bars"] = v.bars;
}

Status read_json(const json::Ctx& c, const json::Value& v, StopPause& out) {
    StopPause p;
    json::ObjectReader rd(c, v, "StopPause");
    rd.req("atMs", p.at_ms)
        .req("exit", p.exit)
        .req("seq", p.seq)
        .opt("price", p.price)
        .opt("pnlQuote", p.pnl_quote)
        .array_form(5);
    VORLO_TRY(rd.finish());
    out = p;
    return {};
}

Status read_json(const json::Ctx& c, const json::Value& v, Utilisation& out) {
    Utilisation u;
    json::ObjectReader rd(c, v, "Utilisation");
    rd.req("marginBars", u.margin_bars)
        .req("commitBars", u.commit_bars)
        .req("bars", u.bars)
        .array_form(3);
    VORLO_TRY(rd.finish());
    out = u;
    return {};
}

std::string pending_closes_text(const PendingCloses& m) {
    Json j = Json::object();
    // Ids are added in the map's ascending order, so equal maps give equal bytes. Each reason
    // becomes its word: an id "a" with Sl gives {"a":"sl"}.
    for (const auto& [id, reason] : m) j[id] = reason;
    return compact_text(j);
}

Result<PendingCloses> read_pending_closes(std::string_view text) {
    return json::read_text<PendingCloses>(text);
}

}  // namespace vorlo::bot::strategy::model
