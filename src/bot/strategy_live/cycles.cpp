#include "bot/strategy_live/cycles.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "bot/strategy_live/fills.h"

namespace vorlo::bot::strategy_live {

namespace {

constexpr size_t kMaxCycles = 50;
constexpr double kFlat = 1e-9;

auto opt = [](const auto& o) { return o ? Json(*o) : Json(nullptr); };

uint64_t clamp_ts(int64_t ts) {
    return ts < 0 ? 0 : static_cast<uint64_t>(ts);
}

// The rows of one statement as fill rows (seq, signed_qty, price, ts);
// unreadable rows are left out, a failing step ends the list.
std::vector<LiveFillRow> read_rows(store::Stmt& st) {
    std::vector<LiveFillRow> out;
    while (true) {
        auto row = st.step();
        if (!row || !*row) break;
        LiveFillRow f;
        int64_t ts = 0;
        if (!st.read(0, f.seq) || !st.read(1, f.signed_qty) || !st.read(2, f.price) ||
            !st.read(3, ts))
            continue;
        f.ts = clamp_ts(ts);
        out.push_back(f);
    }
    return out;
}

constexpr const char* kBotFills =
    "SELECT seq, signed_qty, price, ts FROM strategy_live_fills WHERE bot_id = ?1 ORDER BY id";

Result<std::vector<LiveFillRow>> bot_rows(store::Db& db, const std::string& bot_id) {
    VORLO_TRY(ensure_table(db));
    auto st = db.prepare(kBotFills);
    if (!st) return Err{db.errmsg()};
    st->bind(1, bot_id);
    return read_rows(*st);
}

}  // namespace

void to_json(Json& j, const SimClose& v) {
    j = Json::object();
    j["closedAt"] = v.closed_at;
    j["exitReason"] = opt(v.exit_reason);
    j["netUsdt"] = v.net_usdt;
    j["pctBudget"] = opt(v.pct_budget);
}

void to_json(Json& j, const RealCycle& v) {
    j = Json::object();
    j["seq"] = v.seq;
    j["closed"] = v.closed;
    j["lastFillMs"] = v.last_fill_ms;
    j["grossUsdt"] = v.gross_usdt;
    j["feesEstUsdt"] = v.fees_est_usdt;
    j["netUsdt"] = v.net_usdt;
    j["maxNotionalUsdt"] = v.max_notional_usdt;
    j["fills"] = v.fills;
    if (v.sim) {
        Json s;
        to_json(s, *v.sim);
        j["sim"] = std::move(s);
    } else {
        j["sim"] = nullptr;
    }
}

std::vector<RealCycle> real_cycles(const std::vector<LiveFillRow>& fills) {
    std::vector<RealCycle> cycles;
    std::vector<double> position;
    for (const auto& f : fills) {
        size_t i = 0;
        while (i < cycles.size() && cycles[i].seq != f.seq) ++i;
        if (i == cycles.size()) {
            cycles.push_back(RealCycle{.seq = f.seq});
            position.push_back(0);
        }
        auto& c = cycles[i];
        position[i] += f.signed_qty;
        c.gross_usdt -= f.signed_qty * f.price;
        c.fees_est_usdt += kFeeRate * std::fabs(f.signed_qty * f.price);
        c.last_fill_ms = std::max(c.last_fill_ms, f.ts);
        const double n = std::fabs(position[i]) * f.price;
        if (!std::isnan(n) && (std::isnan(c.max_notional_usdt) || n > c.max_notional_usdt))
            c.max_notional_usdt = n;
        ++c.fills;
    }
    for (size_t i = 0; i < cycles.size(); ++i) {
        cycles[i].net_usdt = cycles[i].gross_usdt - cycles[i].fees_est_usdt;
        cycles[i].closed = std::fabs(position[i]) < kFlat;
    }
    std::stable_sort(cycles.begin(), cycles.end(),
                     [](const RealCycle& a, const RealCycle& b) { return a.seq > b.seq; });
    if (cycles.size() > kMaxCycles) cycles.resize(kMaxCycles);
    return cycles;
}

FillSummary fill_summary(const LiveEnv& env, const std::string& bot_id) {
    const auto& dir = env.data_dir.path();
    if (!dir) return {};
    auto r = env.store.with_connection(*dir, [&](store::Db& db) -> Result<FillSummary> {
        VORLO_ASSIGN_OR_RETURN(auto rows, bot_rows(db, bot_id));
        FillSummary out;
        out.fills = static_cast<uint32_t>(rows.size());
        std::map<uint32_t, std::pair<double, double>> per;  // seq -> (qty, cash)
        for (const auto& f : rows) {
            auto& [q, cash] = per[f.seq];
            q += f.signed_qty;
            cash -= f.signed_qty * f.price;
            out.fees_est += kFeeRate * std::fabs(f.signed_qty * f.price);
        }
        for (const auto& [seq, qc] : per)
            if (std::fabs(qc.first) < kFlat) out.realized_gross += qc.second;
        out.cycles = real_cycles(rows);
        auto st = db.prepare(
            "SELECT closed_at, exit_reason, realized_quote - fees_quote - funding_quote, "
            "pnl_pct_budget\n"
            "            FROM strategy_cycles WHERE bot_id = ?1 AND seq = ?2 AND closed_at IS NOT "
            "NULL");
        if (!st) return Err{db.errmsg()};
        for (auto& c : out.cycles) {
            st->reset();
            st->bind(1, bot_id).bind(2, int64_t{c.seq});
            auto row = st->step();
            if (!row || !*row) continue;
            int64_t closed = 0;
            SimClose sim;
            if (!st->read(0, closed) || !st->read(1, sim.exit_reason) ||
                !st->read(2, sim.net_usdt) || !st->read(3, sim.pct_budget))
                continue;
            sim.closed_at = clamp_ts(closed);
            c.sim = std::move(sim);
        }
        return out;
    });
    return r ? std::move(*r) : FillSummary{};
}

Result<std::vector<RealCycle>> real_cycles_of(store::Db& db, const std::string& bot_id,
                                              const std::set<uint32_t>& seqs) {
    VORLO_ASSIGN_OR_RETURN(auto rows, bot_rows(db, bot_id));
    std::erase_if(rows, [&](const LiveFillRow& f) { return !seqs.contains(f.seq); });
    return real_cycles(rows);
}

Result<std::set<std::pair<std::string, uint32_t>>> mirrored_cycles(store::Db& db) {
    VORLO_TRY(ensure_table(db));
    auto st = db.prepare("SELECT DISTINCT bot_id, seq FROM strategy_live_fills");
    if (!st) return Err{db.errmsg()};
    std::set<std::pair<std::string, uint32_t>> out;
    while (true) {
        auto row = st->step();
        if (!row || !*row) break;
        std::string id;
        uint32_t seq = 0;
        if (!st->read(0, id) || !st->read(1, seq)) continue;
        out.emplace(std::move(id), seq);
    }
    return out;
}

double day_realized_quote(const LiveEnv& env, uint64_t since_ms) {
    const auto& dir = env.data_dir.path();
    if (!dir) return 0;
    auto r = env.store.with_connection(*dir, [&](store::Db& db) -> Result<double> {
        VORLO_TRY(ensure_table(db));
        auto st = db.prepare(
            "SELECT bot_id, seq, signed_qty, price, ts FROM strategy_live_fills ORDER BY id");
        if (!st) return Err{db.errmsg()};
        struct Acc {
            double qty = 0, cash = 0;
            uint64_t last = 0;
        };
        std::map<std::pair<std::string, uint32_t>, Acc> per;
        double fees = 0;
        while (true) {
            auto row = st->step();
            if (!row || !*row) break;
            std::string id;
            uint32_t seq = 0;
            double q = 0, px = 0;
            int64_t ts = 0;
            if (!st->read(0, id) || !st->read(1, seq) || !st->read(2, q) || !st->read(3, px) ||
                !st->read(4, ts))
                continue;
            auto& a = per[{id, seq}];
            a.qty += q;
            a.cash -= q * px;
            a.last = std::max(a.last, clamp_ts(ts));
            if (clamp_ts(ts) >= since_ms) fees += kFeeRate * std::fabs(q * px);
        }
        double realized = 0;
        for (const auto& [k, a] : per)
            if (std::fabs(a.qty) < kFlat && a.last >= since_ms) realized += a.cash;
        return realized - fees;
    });
    return r ? *r : 0;
}

std::set<std::string> live_ids(const StoredLive& stored) {
    std::set<std::string> out(stored.unreadable_ids.begin(), stored.unreadable_ids.end());
    for (const auto& [id, s] : stored.states)
        if (visited(s)) out.insert(id);
    return out;
}

std::optional<std::set<std::string>> stored_live_ids(const LiveEnv& env) {
    auto r = read_stored(env);
    if (r.stored.unreadable) return std::nullopt;
    return live_ids(r.stored);
}

}  // namespace vorlo::bot::strategy_live
