#include "bot/strategy_live/report.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "bot/strategy_live/cycles.h"
#include "bot/strategy_live/fills.h"

namespace vorlo::bot::strategy_live {

namespace {

Json opt(const std::optional<double>& v) {
    return v ? Json(*v) : Json(nullptr);
}

uint64_t as_u(int64_t v) {
    return static_cast<uint64_t>(v);
}

}  // namespace

void to_json(Json& j, const DiffRow& v) {
    j = Json::object();
    j["seq"] = v.seq;
    j["ts"] = v.ts;
    j["kind"] = v.kind;
    j["side"] = v.side;
    j["realQty"] = v.real_qty;
    j["realPrice"] = v.real_price;
    j["simPrice"] = opt(v.sim_price);
    j["slippageBps"] = opt(v.slippage_bps);
    j["slippageUsdt"] = opt(v.slippage_usdt);
    j["delayS"] = opt(v.delay_s);
}

void to_json(Json& j, const DiffSummary& v) {
    j = Json::object();
    j["matched"] = v.matched;
    j["unmatched"] = v.unmatched;
    j["avgSlippageBps"] = opt(v.avg_slippage_bps);
    j["slippageUsdt"] = v.slippage_usdt;
    j["avgDelayS"] = opt(v.avg_delay_s);
    j["feesEstUsdt"] = v.fees_est_usdt;
}

void to_json(Json& j, const DiffReport& v) {
    j = Json::object();
    Json rows = Json::array();
    for (const auto& r : v.rows) {
        Json e;
        to_json(e, r);
        rows.push_back(std::move(e));
    }
    j["rows"] = std::move(rows);
    Json s;
    to_json(s, v.summary);
    j["summary"] = std::move(s);
}

DiffReport diff_report(const std::vector<RealFill>& live, const std::vector<SimFill>& paper) {
    std::vector<RealFill> sorted = live;
    std::stable_sort(sorted.begin(), sorted.end(), [](const RealFill& a, const RealFill& b) {
        if (a.seq != b.seq) return a.seq < b.seq;
        return as_u(a.ts) < as_u(b.ts);
    });
    // A cycle's live fills of one side follow its paper fills of that side
    // in order, at the cycle's factor (its live quantity over the paper
    // quantity they could follow): each paper fill goes to the live fill
    // whose share of the quantity holds the middle of the paper fill's, so
    // a paper fill stamped with its bar's open time is not taken by a live
    // fill made before it. Without a factor, every eligible one is taken.
    struct Side {
        double live = 0, paper = 0, live_done = 0, paper_taken = 0;
        uint64_t last_ts = 0;
        std::optional<double> factor;
    };
    std::map<std::pair<uint32_t, bool>, Side> sides;
    for (const auto& f : sorted) {
        if (f.kind == "external") continue;
        auto& g = sides[{f.seq, f.signed_qty >= 0}];
        g.live += std::fabs(f.signed_qty);
        g.last_ts = std::max(g.last_ts, as_u(f.ts));
    }
    for (const auto& p : paper)
        if (auto it = sides.find({p.seq, p.qty >= 0});
            it != sides.end() && as_u(p.ts) <= it->second.last_ts)
            it->second.paper += std::fabs(p.qty);
    for (auto& [key, g] : sides)
        if (g.paper > 0 && std::isfinite(g.live / g.paper)) g.factor = g.live / g.paper;

    std::vector<bool> taken(paper.size(), false);
    DiffReport out;
    double notional_total = 0, weighted = 0, slip_total = 0, delay_total = 0, fees = 0;
    for (const auto& f : sorted) {
        const double d = f.signed_qty >= 0 ? 1.0 : -1.0;
        const double n = std::fabs(f.signed_qty * f.price);
        const double e = n * kFeeRate;
        DiffRow row{.seq = f.seq,
                    .ts = as_u(f.ts),
                    .kind = f.kind,
                    .side = d > 0 ? "buy" : "sell",
                    .real_qty = std::fabs(f.signed_qty),
                    .real_price = f.price};
        double q = 0, v = 0;
        uint64_t t = 0;
        if (f.kind != "external" && !paper.empty()) {
            auto& g = sides[{f.seq, d > 0}];
            g.live_done += std::fabs(f.signed_qty);
            for (size_t i = 0; i < paper.size(); ++i) {
                const auto& p = paper[i];
                if (taken[i] || p.seq != f.seq || as_u(p.ts) > as_u(f.ts) ||
                    (d > 0) != (p.qty >= 0))
                    continue;
                if (g.factor) {
                    const double middle = (g.paper_taken + std::fabs(p.qty) / 2) * *g.factor;
                    if (middle > g.live_done * (1 + 1e-9)) break;
                }
                g.paper_taken += std::fabs(p.qty);
                taken[i] = true;
                q += std::fabs(p.qty);
                v += p.price * std::fabs(p.qty);
                t = std::max(t, as_u(p.ts));
            }
        }
        fees += e;
        if (q > 0) {
            const double s = v / q;
            const double g = (f.price - s) * d;
            row.sim_price = s;
            row.slippage_bps = g / s * 10'000;
            row.slippage_usdt = std::fabs(f.signed_qty) * g;
            const uint64_t delay = as_u(f.ts) >= t ? as_u(f.ts) - t : 0;
            row.delay_s = static_cast<double>(delay) / 1000.0;
            ++out.summary.matched;
            notional_total += n;
            weighted += n * *row.slippage_bps;
            slip_total += *row.slippage_usdt;
            delay_total += *row.delay_s;
        } else {
            ++out.summary.unmatched;
        }
        out.rows.push_back(std::move(row));
    }
    std::reverse(out.rows.begin(), out.rows.end());
    if (notional_total > 0) out.summary.avg_slippage_bps = weighted / notional_total;
    out.summary.slippage_usdt = slip_total;
    if (out.summary.matched > 0) out.summary.avg_delay_s = delay_total / out.summary.matched;
    out.summary.fees_est_usdt = fees;
    return out;
}

Result<DiffReport> strategy_live_report(const LiveEnv& env, const std::string& bot_id) {
    const auto& dir = env.data_dir.path();
    if (!dir) return Err{"storeReadFailed"};
    std::vector<RealFill> live;
    std::vector<SimFill> paper;
    VORLO_TRY(env.store.with_connection(*dir, [&](store::Db& db) -> Status {
        VORLO_TRY(ensure_table(db));
        auto st = db.prepare(
            "SELECT seq, ts, kind, signed_qty, price FROM strategy_live_fills WHERE bot_id = ?1 "
            "ORDER BY id DESC LIMIT 500");
        if (!st) return Err{db.errmsg()};
        st->bind(1, bot_id);
        while (true) {
            auto row = st->step();
            if (!row || !*row) break;
            RealFill f;
            if (!st->read(0, f.seq) || !st->read(1, f.ts) || !st->read(2, f.kind) ||
                !st->read(3, f.signed_qty) || !st->read(4, f.price))
                continue;
            live.push_back(std::move(f));
        }
        uint32_t m = 0;
        if (!live.empty())
            m = std::min_element(live.begin(), live.end(), [](const auto& a, const auto& b) {
                    return a.seq < b.seq;
                })->seq;
        auto ps = db.prepare(
            "SELECT seq, ts, qty, price FROM strategy_fills WHERE bot_id = ?1 AND kind = 'fill' "
            "AND seq >= ?2 ORDER BY ts");
        if (!ps) return Err{db.errmsg()};
        ps->bind(1, bot_id).bind(2, int64_t{m});
        while (true) {
            auto row = ps->step();
            if (!row || !*row) break;
            SimFill p;
            if (!ps->read(0, p.seq) || !ps->read(1, p.ts) || !ps->read(2, p.qty) ||
                !ps->read(3, p.price))
                continue;
            paper.push_back(p);
        }
        return {};
    }));
    return diff_report(live, paper);
}

}  // namespace vorlo::bot::strategy_live
