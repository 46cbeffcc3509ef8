/*
 * Writes the Pine bot's records as JSON and reads the stored ones back. to_text sends a PineResult
 * or PinePending through dump, which picks the to_json overload of its type; nested triggers,
 * errors and symbol rows are written by their own overloads. FiredTrigger, PineResult and
 * PinePending also have a reader here, while the status views are only written. The key strings
 * must be spelled alike in both directions, or stored records no longer read.
 */
#include "bot/pinebot/types.h"

namespace vorlo::bot::pinebot {

namespace {

// Both arms are built as Json because the conditional needs one common type. An optional holding 0
// is written as 0; only an empty one becomes null.
template <class T>
Json opt_json(const std::optional<T>& v) {
    return v ? Json(*v) : Json(nullptr);
}

// Conversion and dump both sit inside the try, since the JSON library throws on text it cannot
// encode; callers get an Err instead of an exception.
template <class T>
Result<std::string> dump(const T& v) {
    try {
        return Json(v).dump();
    } catch (const Json::exception&) {
        return Err{"storeWriteFailed"};
    }
}

}  // namespace

// Handling the same bar again yields the same key: hash "ab12", symbol "BTCUSDT" and close
// 1700003600000 give pine:ab12:BTCUSDT:1700003600000.
std::string bar_key(std::string_view script_hash, std::string_view symbol, uint64_t bar_close_ms) {
    return "pine:" + std::string(script_hash) + ":" + std::string(symbol) + ":" +
           std::to_string(bar_close_ms);
}

void to_json(Json& j, const FiredTrigger& v) {
    j = Json::object();
    j["id"] = v.id;
    j["title"] = v.title;
    j["action"] = v.action;
}

void to_json(Json& j, const PineRunError& v) {
    j = Json::object();
    j["kind"] = v.kind;
    j["message"] = v.message;
    j["line"] = v.line;
    j["col"] = v.col;
    j["barTime"] = v.bar_time;
    j["atMs"] = v.at_ms;
}

void to_json(Json& j, const PineSymbolStatus& v) {
    j = Json::object();
    j["symbol"] = v.symbol;
    j["lastRunAt"] = opt_json(v.last_run_at);
    j["lastBarTime"] = opt_json(v.last_bar_time);
    j["barsUsed"] = opt_json(v.bars_used);
    j["runMs"] = opt_json(v.run_ms);
    // With no fired triggers this is an empty array, not null.
    j["lastFired"] = v.last_fired;
    j["lastError"] = opt_json(v.last_error);
    j["lastNote"] = opt_json(v.last_note);
}

void to_json(Json& j, const PineResult& v) {
    j = Json::object();
    j["key"] = v.key;
    j["symbol"] = v.symbol;
    j["scriptHash"] = v.script_hash;
    j["timeframe"] = v.timeframe;
    j["barTime"] = v.bar_time;
    j["barCloseMs"] = v.bar_close_ms;
    j["barClose"] = v.bar_close;
    j["handledAt"] = v.handled_at;
    j["triggers"] = v.triggers;
    j["outcome"] = v.outcome;
    j["note"] = opt_json(v.note);
    j["side"] = opt_json(v.side);
    j["botName"] = v.bot_name;
    j["mode"] = v.mode;
    j["positionId"] = opt_json(v.position_id);
    j["requestedQty"] = opt_json(v.requested_qty);
    j["filledQty"] = opt_json(v.filled_qty);
    j["fillPrice"] = opt_json(v.fill_price);
    j["slippagePct"] = opt_json(v.slippage_pct);
    j["stopPct"] = opt_json(v.stop_pct);
    j["targetPct"] = opt_json(v.target_pct);
}

void to_json(Json& j, const PinePending& v) {
    j = Json::object();
    j["planned"] = v.planned;
    j["tp"] = v.tp;
    j["sl"] = v.sl;
    j["sentAt"] = v.sent_at;
}

void to_json(Json& j, const PineStatus& v) {
    j = Json::object();
    j["configured"] = v.configured;
    j["running"] = v.running;
    j["mode"] = opt_json(v.mode);
    j["armed"] = v.armed;
    j["scriptHash"] = opt_json(v.script_hash);
    j["timeframe"] = opt_json(v.timeframe);
    j["halted"] = opt_json(v.halted);
    j["failedInARow"] = v.failed_in_a_row;
    j["opensToday"] = v.opens_today;
    j["maxOpensPerDay"] = v.max_opens_per_day;
    j["pending"] = v.pending;
    j["pilotLeft"] = v.pilot_left;
    j["nextBarClose"] = opt_json(v.next_bar_close);
    j["symbols"] = v.symbols;
}

Status read_json(const json::Ctx& c, const json::Value& v, FiredTrigger& out) {
    return json::ObjectReader(c, v, "FiredTrigger")
        .req("id", out.id)
        .req("title", out.title)
        .req("action", out.action)
        .finish();
}

// The fields taken with opt are exactly those to_json writes through opt_json; keep the two in
// step when a field changes. Values go into out directly, so use it only when the returned status
// is a success.
Status read_json(const json::Ctx& c, const json::Value& v, PineResult& out) {
    return json::ObjectReader(c, v, "PineResult")
        .req("key", out.key)
        .req("symbol", out.symbol)
        .req("scriptHash", out.script_hash)
        .req("timeframe", out.timeframe)
        .req("barTime", out.bar_time)
        .req("barCloseMs", out.bar_close_ms)
        .req("barClose", out.bar_close)
        .req("handledAt", out.handled_at)
        .req("triggers", out.triggers)
        .req("outcome", out.outcome)
        .opt("note", out.note)
        .opt("side", out.side)
        .req("botName", out.bot_name)
        .req("mode", out.mode)
        .opt("positionId", out.position_id)
        .opt("requestedQty", out.requested_qty)
        .opt("filledQty", out.filled_qty)
        .opt("fillPrice", out.fill_price)
        .opt("slippagePct", out.slippage_pct)
        .opt("stopPct", out.stop_pct)
        .opt("targetPct", out.target_pct)
        .finish();
}

Status read_json(const json::Ctx& c, const json::Value& v, PinePending& out) {
    return json::ObjectReader(c, v, "PinePending")
        .req("planned", out.planned)
        .req("tp", out.tp)
        .req("sl", out.sl)
        .req("sentAt", out.sent_at)
        .finish();
}

Result<std::string> to_text(const PineResult& v) {
    return dump(v);
}

// NaN and infinity have no JSON form, and the library writes them as null without throwing, so
// dump would not notice one. The planned position is therefore checked before any text is made.
Result<std::string> to_text(const PinePending& v) {
    VORLO_TRY(v.planned.check_finite());
    return dump(v);
}

}  // namespace vorlo::bot::pinebot
