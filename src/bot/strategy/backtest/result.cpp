/*
 * Converts a backtest's result, its cycle rows and its equity samples to JSON and back, so that a
 * stored run can be shown again. BacktestResult is the outer object; its equity and cycles arrays,
 * and the cycle left open at the end, are written by the overloads for the smaller types. Each
 * reader fills a local record and hands it over only after finish succeeds. A new field needs its
 * key in both the writer and the reader of its type.
 */
#include "bot/strategy/backtest/result.h"

namespace vorlo::bot::strategy::backtest {
namespace {

template <class T>
Json opt(const std::optional<T>& v) {
    return v ? Json(*v) : Json(nullptr);
}

// Starting from an object makes an empty map come out as {} and not null, which matters because
// "exits" and "notes" are required keys on reading. The map iterates in byte order, so the same
// counts always give the same key order.
Json counts(const std::map<std::string, uint32_t>& m) {
    Json j = Json::object();
    for (const auto& [k, n] : m) j[k] = n;
    return j;
}

}  // namespace

void to_json(Json& j, const BacktestCycle& v) {
    j = Json::object();
    j["seq"] = v.seq;
    j["openedAt"] = v.opened_at;
    j["closedAt"] = v.closed_at;
    j["exit"] = v.exit;
    j["anchorPrice"] = v.anchor_price;
    j["avgEntry"] = opt(v.avg_entry);
    // cycle_row fills at most one of this and "gridClosingFills", depending on the strategy, so at
    // least one of the two is null in its rows. The uint8_t is written as a number, not as a
    // character.
    j["soFilled"] = opt(v.so_filled);
    j["gridClosingFills"] = opt(v.grid_closing_fills);
    j["fills"] = v.fills;
    j["feesQuote"] = v.fees_quote;
    j["fundingQuote"] = v.funding_quote;
    j["pnlQuote"] = v.pnl_quote;
    j["pnlPctBudget"] = v.pnl_pct_budget;
    j["maxAdversePct"] = v.max_adverse_pct;
    j["openAtEnd"] = v.open_at_end;
}

void to_json(Json& j, const EquitySample& v) {
    j = Json::object();
    j["ts"] = v.ts;
    j["equity"] = v.equity;
}

void to_json(Json& j, const BacktestResult& v) {
    j = Json::object();
    j["budget"] = v.budget;
    j["bars"] = v.bars;
    j["firstBarMs"] = v.first_bar_ms;
    j["lastBarMs"] = v.last_bar_ms;
    j["closedCycles"] = v.closed_cycles;
    j["wins"] = v.wins;
    j["losses"] = v.losses;
    j["closedPnlQuote"] = v.closed_pnl_quote;
    // The same key means two things: here it is a whole cycle object or null, while inside a cycle
    // row it is a bool.
    j["openAtEnd"] = opt(v.open_at_end);
    j["openAtEndPnlQuote"] = v.open_at_end_pnl_quote;
    j["totalPnlQuote"] = v.total_pnl_quote;
    j["totalPnlPct"] = v.total_pnl_pct;
    j["maxDrawdownQuote"] = v.max_drawdown_quote;
    j["maxDrawdownPct"] = v.max_drawdown_pct;
    j["longestUnderwaterMs"] = v.longest_underwater_ms;
    j["deepestSo"] = opt(v.deepest_so);
    j["gridClosingFills"] = opt(v.grid_closing_fills);
    j["totalFills"] = v.total_fills;
    j["liquidations"] = v.liquidations;
    j["feesQuote"] = v.fees_quote;
    j["fundingQuote"] = v.funding_quote;
    j["worstAdversePct"] = v.worst_adverse_pct;
    j["longestCycleMs"] = v.longest_cycle_ms;
    j["exits"] = counts(v.exits);
    j["endState"] = v.end_state;
    j["deadReason"] = opt(v.dead_reason);
    j["pausedAfterStopAt"] = opt(v.paused_after_stop_at);
    j["notes"] = counts(v.notes);
    j["utilisationInPosition"] = v.utilisation_in_position;
    j["utilisationCommitted"] = v.utilisation_committed;
    j["equity"] = v.equity;
    j["cycles"] = v.cycles;
    j["cyclesTruncated"] = v.cycles_truncated;
}

// Reads into a local record, so a missing or malformed key leaves the caller's out as it was.
Status read_json(const json::Ctx& c, const json::Value& v, BacktestCycle& out) {
    BacktestCycle r;
    json::ObjectReader rd(c, v, "BacktestCycle");
    rd.req("seq", r.seq)
        .req("openedAt", r.opened_at)
        .req("closedAt", r.closed_at)
        .req("exit", r.exit)
        .req("anchorPrice", r.anchor_price)
        .opt("avgEntry", r.avg_entry)
        .opt("soFilled", r.so_filled)
        .opt("gridClosingFills", r.grid_closing_fills)
        .req("fills", r.fills)
        .req("feesQuote", r.fees_quote)
        .req("fundingQuote", r.funding_quote)
        .req("pnlQuote", r.pnl_quote)
        .req("pnlPctBudget", r.pnl_pct_budget)
        .req("maxAdversePct", r.max_adverse_pct)
        .req("openAtEnd", r.open_at_end);
    VORLO_TRY(rd.finish());
    out = std::move(r);
    return {};
}

Status read_json(const json::Ctx& c, const json::Value& v, EquitySample& out) {
    EquitySample r;
    json::ObjectReader rd(c, v, "EquitySample");
    rd.req("ts", r.ts).req("equity", r.equity);
    VORLO_TRY(rd.finish());
    out = r;
    return {};
}

Status read_json(const json::Ctx& c, const json::Value& v, BacktestResult& out) {
    BacktestResult r;
    json::ObjectReader rd(c, v, "BacktestResult");
    // The two keys read with def may be absent: a stored result without "worstAdversePct" or
    // "longestCycleMs" still loads, with 0 in their place. The other keys taken with req have no
    // such fallback, so turning one of these into req would refuse such results.
    rd.req("budget", r.budget)
        .req("bars", r.bars)
        .req("firstBarMs", r.first_bar_ms)
        .req("lastBarMs", r.last_bar_ms)
        .req("closedCycles", r.closed_cycles)
        .req("wins", r.wins)
        .req("losses", r.losses)
        .req("closedPnlQuote", r.closed_pnl_quote)
        .opt("openAtEnd", r.open_at_end)
        .req("openAtEndPnlQuote", r.open_at_end_pnl_quote)
        .req("totalPnlQuote", r.total_pnl_quote)
        .req("totalPnlPct", r.total_pnl_pct)
        .req("maxDrawdownQuote", r.max_drawdown_quote)
        .req("maxDrawdownPct", r.max_drawdown_pct)
        .req("longestUnderwaterMs", r.longest_underwater_ms)
        .opt("deepestSo", r.deepest_so)
        .opt("gridClosingFills", r.grid_closing_fills)
        .req("totalFills", r.total_fills)
        .req("liquidations", r.liquidations)
        .req("feesQuote", r.fees_quote)
        .req("fundingQuote", r.funding_quote)
        .def("worstAdversePct", r.worst_adverse_pct)
        .def("longestCycleMs", r.longest_cycle_ms)
        .req("exits", r.exits)
        .req("endState", r.end_state)
        .opt("deadReason", r.dead_reason)
        .opt("pausedAfterStopAt", r.paused_after_stop_at)
        .req("notes", r.notes)
        .req("utilisationInPosition", r.utilisation_in_position)
        .req("utilisationCommitted", r.utilisation_committed)
        .req("equity", r.equity)
        .req("cycles", r.cycles)
        .req("cyclesTruncated", r.cycles_truncated);
    VORLO_TRY(rd.finish());
    // Moved because the record can be large: run_with yields up to 500 equity samples and 5001
    // cycle rows.
    out = std::move(r);
    return {};
}

}  // namespace vorlo::bot::strategy::backtest
