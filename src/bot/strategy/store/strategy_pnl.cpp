#include "bot/strategy/store/strategy_pnl.h"

#include <cmath>

#include "store/store.h"

namespace vorlo::store::strategy {

namespace {

constexpr const char* kNet = "c.realized_quote - c.fees_quote - c.funding_quote";

Err db_err(const std::string& message) {
    return Err{restore_check::err(message)};
}

Status read_row(const Stmt& st, ClosedCycleRow& r) {
    VORLO_TRY(st.read(0, r.bot_id));
    VORLO_TRY(st.read(1, r.bot_name));
    VORLO_TRY(st.read(2, r.kind));
    VORLO_TRY(st.read(3, r.market));
    VORLO_TRY(st.read(4, r.symbol));
    VORLO_TRY(st.read(5, r.side));
    VORLO_TRY(st.read(6, r.seq));
    VORLO_TRY(st.read(7, r.opened_at));
    VORLO_TRY(st.read(8, r.closed_at));
    VORLO_TRY(st.read(9, r.exit_reason));
    VORLO_TRY(st.read(10, r.pnl_quote));
    VORLO_TRY(st.read(11, r.pnl_pct_budget));
    VORLO_TRY(st.read(12, r.archived));
    return {};
}

}  // namespace

void to_json(Json& j, const ClosedCycleRow& v) {
    j = Json::object();
    j["botId"] = v.bot_id;
    j["botName"] = v.bot_name;
    j["kind"] = v.kind;
    j["market"] = v.market;
    j["symbol"] = v.symbol;
    j["side"] = v.side;
    j["seq"] = v.seq;
    j["openedAt"] = v.opened_at;
    j["closedAt"] = v.closed_at;
    j["exitReason"] = v.exit_reason ? Json(*v.exit_reason) : Json(nullptr);
    j["pnlQuote"] = v.pnl_quote;
    j["pnlPctBudget"] = v.pnl_pct_budget ? Json(*v.pnl_pct_budget) : Json(nullptr);
    j["archived"] = v.archived;
}

void to_json(Json& j, const StrategyPnlTotals& v) {
    j = Json::object();
    j["cycles"] = v.cycles;
    j["netQuote"] = v.net_quote;
    j["todayCycles"] = v.today_cycles;
    j["todayQuote"] = v.today_quote;
}

void to_json(Json& j, const StrategyPnl& v) {
    j = Json::object();
    j["totals"] = v.totals;
    j["recent"] = v.recent;
}

Result<std::vector<ClosedCycleRow>> recent_closed_cycles_where(Db& db, uint32_t limit,
                                                               const CycleFilter& keep) {
    auto st = db.prepare(
        std::string("SELECT c.bot_id, b.name, b.kind, b.market, b.symbol, b.side, c.seq, "
                    "c.opened_at, c.closed_at, c.exit_reason, ") +
        kNet +
        ", c.pnl_pct_budget, b.archived_at IS NOT NULL FROM strategy_cycles c "
        "JOIN strategy_bots b ON b.id = c.bot_id WHERE c.closed_at IS NOT NULL "
        "ORDER BY c.closed_at DESC, c.seq DESC");
    if (!st) return db_err(st.error());
    std::vector<ClosedCycleRow> out;
    for (;;) {
        auto more = st->step();
        if (!more) return db_err(more.error());
        if (!*more) break;
        ClosedCycleRow r;
        if (auto ok = read_row(*st, r); !ok) return db_err(ok.error());
        if (keep && !keep(r.bot_id, r.seq)) continue;
        out.push_back(std::move(r));
        if (out.size() >= limit) break;
    }
    return out;
}

Result<StrategyPnl> pnl(Db& db, int64_t day_start_ms, const std::set<std::string>& excluded,
                        uint32_t limit) {
    StrategyPnl out;
    auto st = db.prepare(std::string("SELECT c.bot_id, c.closed_at, ") + kNet +
                         " FROM strategy_cycles c WHERE c.closed_at IS NOT NULL");
    if (!st) return db_err(st.error());
    for (;;) {
        auto more = st->step();
        if (!more) return db_err(more.error());
        if (!*more) break;
        std::string bot_id;
        int64_t closed_at = 0;
        double net = 0;
        if (auto ok = st->read(0, bot_id); !ok) return db_err(ok.error());
        if (auto ok = st->read(1, closed_at); !ok) return db_err(ok.error());
        if (auto ok = st->read(2, net); !ok) return db_err(ok.error());
        if (!excluded.empty() && excluded.contains(bot_id)) continue;
        if (!std::isfinite(net)) continue;
        out.totals.cycles += 1;
        out.totals.net_quote += net;
        if (closed_at >= day_start_ms) {
            out.totals.today_cycles += 1;
            out.totals.today_quote += net;
        }
    }
    VORLO_ASSIGN_OR_RETURN(
        out.recent, recent_closed_cycles_where(db, limit, [&](const std::string& id, uint32_t) {
            return excluded.empty() || !excluded.contains(id);
        }));
    return out;
}

}  // namespace vorlo::store::strategy
