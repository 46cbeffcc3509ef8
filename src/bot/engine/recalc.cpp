#include "bot/engine/recalc.h"

#include <cmath>

#include "platform/json_reader.h"
#include "signal/time.h"

namespace vorlo::bot::engine {

namespace {

Json num_or_null(const std::optional<double>& v) {
    return v && std::isfinite(*v) ? Json(*v) : Json(nullptr);
}
Json num_or_null(double v) {
    return std::isfinite(v) ? Json(v) : Json(nullptr);
}

}  // namespace

Result<OpenPosition> position_of(const store::TradeRecord& t) {
    Json j = Json::object();
    j["signalId"] = t.signal_id;
    j["botKind"] = t.bot_kind;
    j["exchangeId"] = t.exchange_id;
    j["symbol"] = t.symbol;
    j["direction"] = t.direction == signal::Direction::Short ? "short" : "long";
    j["entry"] = num_or_null(t.entry);
    j["tp"] = 0.0;
    j["sl"] = 0.0;
    j["leverage"] = t.leverage;
    j["capital"] = num_or_null(t.capital);
    j["frAtOpen"] = num_or_null(t.fr_at_open);
    j["ldAtOpen"] = num_or_null(t.ld_at_open);
    j["openedAt"] = t.opened_at;
    j["sizingMode"] = t.sizing_mode;
    j["riskPct"] = num_or_null(t.risk_pct);
    // The position's reader takes null only where the member is optional;
    // a trade without a notional leaves the key out, so it keeps its default.
    if (t.notional_usdt && std::isfinite(*t.notional_usdt)) j["notionalUsdt"] = *t.notional_usdt;
    if (t.effective_leverage && std::isfinite(*t.effective_leverage))
        j["effectiveLeverage"] = *t.effective_leverage;
    j["riskCapped"] = t.risk_capped;
    j["tpTarget"] = t.tp_target.value_or("tp1");
    j["tpFallbackFrom"] = t.tp_fallback_from ? Json(*t.tp_fallback_from) : Json(nullptr);
    return json::read_doc<OpenPosition>(json::from_json(j));
}

RecalcAnswer recalculate(const store::TradeRecord& t, const QuorvaneOutcome& o) {
    if (t.live) return RecalcKept{"live"};
    if (o.exit_type == "expired_unresolved") return RecalcKept{"expired"};
    const auto mapped = outcome_reason(o.exit_type);
    if (!mapped) return std::monostate{};
    const std::string& reason = *mapped;

    const auto at = signal::time::parse_rfc3339_ms(o.exit_at);
    if (!at) return std::monostate{};
    const uint64_t exit_ms = static_cast<uint64_t>(*at);
    if (exit_ms < t.opened_at) return RecalcKept{"beforeFill"};
    if (t.closed_at < exit_ms + 120'000) return RecalcKept{"matches"};
    const std::string& r = t.exit_reason;
    if (r != "tp" && r != "sl" && r != "veto" && r != "horizon" && r != "breakeven" &&
        r != "invalidated")
        return RecalcKept{"userExit"};
    if (reason != "invalidated") {
        if (t.tp_target && *t.tp_target != "tp1") return RecalcKept{"ownTarget"};
        if ((reason == "tp" || reason == "breakeven") && o.execution &&
            o.execution->partial_reachable)
            return RecalcKept{"partial"};
    }
    const auto kind = model::BotKind::parse(t.bot_kind);
    if (!kind) return RecalcKept{"unknownBot"};
    if (!o.exit_price || !(*o.exit_price > 0) || !std::isfinite(*o.exit_price))
        return RecalcKept{"noPrice"};
    const std::string market = *kind == model::BotKind::Spot ? "spot" : "futures";
    if (o.market_type != market) return RecalcKept{"otherMarket"};
    auto p = position_of(t);
    if (!p) return RecalcKept{"unreadable"};
    const TradeRecord row = trade_record(*p, reason, *o.exit_price, exit_ms);
    store::TradeRecalc out;
    out.exit_reason = row.exit_reason;
    out.exit = row.exit;
    out.closed_at = row.closed_at;
    out.pnl_pct = row.pnl_pct;
    out.pnl_quote = row.pnl_quote;
    out.unlevered_net_pct = row.unlevered_net_pct;
    return out;
}

}  // namespace vorlo::bot::engine
