/*
 * Simulates a position that is bought in steps: opening books a market order and fixes the ladder
 * of further entries, and each price move is then played against the levels waiting on its way.
 * Adverse moves are resolved event by event, because a safety fill shifts the average, the stop
 * and the liquidation price that the next event is chosen from. Favourable moves take profit or
 * arm and raise a trailing stop. Cash, fees and fills are booked in the shared cycle core, while
 * quantity, cost and margin stay in the DCA state. A direction factor of 1 or -1 lets the same
 * formulas serve long and short.
 */
#include "bot/strategy/dca.h"

#include <algorithm>
#include <cmath>

#include "bot/strategy/model/read_util.h"
#include "bot/strategy/stop_rule.h"

namespace vorlo::bot::strategy::dca {

using model::ExitReason;
using model::FillKind;
using model::Liquidity;
using model::opt_json;

namespace {

// Solves m + s * (q * l - n) = mmr * q * l for l, the price where margin plus open result just
// covers maintenance. A long with n 1000, m 100, q 10 and mmr 0.005 gives 900 / 9.95, about 90.45.
// A result at or below zero means no reachable price, as for a long at leverage 1, where n - m is
// 0.
std::optional<double> liq_price(double n, double m, double q, double s, double mmr) {
    double l = (n - s * m) / ((1 - s * mmr) * q);
    if (l > 1e-12) return l;
    return std::nullopt;
}

// Rungs that may be read: the reader keeps both lists at `maxSo`, this only
// guards states built in memory.
size_t rung_count(const DcaState& st) {
    return std::min<size_t>({st.max_so, st.so_px.size(), st.so_not.size()});
}

enum class Ev : uint8_t { Safety, Liq, Sl, Dd, Trail };

struct Event {
    Ev ev = Ev::Safety;
    double price = 0;
};

// The adverse event met first on the move towards `to` (largest key, then
// lowest priority number, then table order), or none.
std::optional<Event> next_adverse(const cycle::CycleCore& core, const DcaState& st, double from,
                                  double to) {
    // Multiplying prices by s mirrors a short, so an adverse move always runs towards smaller keys
    // and the largest key is met first.
    const double s = st.s;
    std::optional<Event> best;
    double best_key = 0;
    int best_prio = 0;
    auto consider = [&](Ev ev, double p, int prio) {
        // Written as a negation so that a NaN level is dropped along with levels beyond the end of
        // the move.
        if (!(s * p >= s * to)) return;
        double a = s * p, b = s * from;
        // For a long moving from 100, a stop at 105 gets key 100, not 105. It then ties with other
        // levels already passed, and the priority decides.
        double key = b < a ? b : a;  // a level passed before the move counts at its start
        if (!best || key > best_key || (key == best_key && prio < best_prio)) {
            best = Event{ev, p};
            best_key = key;
            best_prio = prio;
        }
    };
    // Only the next unfilled rung competes; the caller asks again after each fill. On equal keys
    // liquidation (0) beats a safety order (1), which beats both stops (2) and the trailing stop
    // (3).
    if (st.nso < rung_count(st)) consider(Ev::Safety, st.so_px[st.nso], 1);
    if (st.liq) consider(Ev::Liq, *st.liq, 0);
    if (st.sl) consider(Ev::Sl, *st.sl, 2);
    if (core.dd_floor && st.q > 0) {
        // Solves cash + s * (q * p - n) = dd_floor for p. A long with floor -50, cash -1, n 1000
        // and q 10 gives (-49 + 1000) / 10 = 95.1. The price moves with each fee and fill, so it
        // is worked out here rather than stored.
        double p = ((*core.dd_floor - core.cash) * s + st.n) / st.q;
        if (std::isfinite(p)) consider(Ev::Dd, p, 2);
    }
    if (st.trail_on && st.trail_px) consider(Ev::Trail, *st.trail_px, 3);
    return best;
}

// Runs after each change of q, n or m. The take profit and the stop are distances from the
// average, so a cheaper rung pulls both down for a long.
void reprice(const cycle::CycleCore& core, DcaState& st) {
    const double s = st.s;
    st.a = st.n / st.q;
    st.tp = st.a * (1 + s * st.tp_pct / 100);
    st.sl.reset();
    if (st.sl_pct) st.sl = st.a * (1 - s * *st.sl_pct / 100);
    st.liq.reset();
    if (st.q > 0) st.liq = liq_price(st.n, st.m, st.q, s, core.costs.mmr);
}

// Fills the next rung at its own price as a maker, without slippage. The caller must know that a
// rung is left, since so_not is read at nso unchecked.
void fill_safety(cycle::CycleCore& core, DcaState& st, double p) {
    const double notional = st.so_not[st.nso];
    const double qty = notional / p;
    st.q += qty;
    st.n += notional;
    st.m += notional / core.leverage;
    const double fee = std::fabs(notional) * core.costs.maker;
    core.cash -= fee;
    core.fees += fee;
    // Raised before the fill is named, so the first safety order is "so1", the same name
    // open_orders gives that rung.
    st.nso += 1;
    core.fills += 1;
    core.push_fill({"so", st.nso}, Liquidity::Maker, FillKind::Fill, p, st.s * qty, fee, 0);
    reprice(core, st);
    // Remembers the leg in which the average moved; open_orders lists the take profit and the stop
    // with the leg after it.
    st.tp_leg = core.legs;
    core.max_margin = std::max(core.max_margin, st.m);
}

// Books at the take profit price itself, even when the move runs further. A short with n 1000, q
// 10 and tp 99 realizes (990 - 1000) * -1 = 10 before the fee.
void take_profit(cycle::CycleCore& core, DcaState& st) {
    const double s = st.s;
    const double fee = std::fabs(st.q * st.tp) * core.costs.maker;
    const double realized = (st.q * st.tp - st.n) * s;
    core.cash += realized - fee;
    core.fees += fee;
    core.push_fill({"tp", st.nso}, Liquidity::Maker, FillKind::Fill, st.tp, -s * st.q, fee,
                   realized);
    core.close(ExitReason::Tp);
}

}  // namespace

std::vector<model::SimOrder> DcaState::open_orders(const cycle::CycleCore& core) const {
    std::vector<model::SimOrder> out;
    const std::string prefix = core.client_prefix();
    const auto entry_side = s > 0 ? model::OrderSide::Buy : model::OrderSide::Sell;
    const auto exit_side = s > 0 ? model::OrderSide::Sell : model::OrderSide::Buy;
    const size_t rungs = rung_count(*this);
    // Rung numbers start at 1 and the lists at 0, hence the i - 1. With two rungs filled, listing
    // resumes at "so3".
    for (size_t i = size_t(nso) + 1; i <= rungs; ++i) {
        out.push_back({prefix + "so" + std::to_string(i),
                       model::OrderRole::safety(static_cast<uint8_t>(i)), entry_side,
                       model::OrderType::Limit, so_px[i - 1], so_not[i - 1] / so_px[i - 1], 0,
                       model::OrderState::Open});
    }
    // Once trailing is armed, the exit follows the peak instead of resting at a fixed price.
    if (!trail_on)
        out.push_back({prefix + "tp" + std::to_string(nso), model::OrderRole::take_profit(),
                       exit_side, model::OrderType::Limit, tp, q, tp_leg + 1,
                       model::OrderState::Open});
    if (sl)
        out.push_back({prefix + "sl" + std::to_string(nso), model::OrderRole::stop_loss(),
                       exit_side, model::OrderType::StopMarket, *sl, q, tp_leg + 1,
                       model::OrderState::Open});
    return out;
}

void to_json(Json& j, const DcaState& v) {
    j = Json::object();
    j["s"] = v.s;
    j["q"] = v.q;
    j["n"] = v.n;
    j["m"] = v.m;
    j["a"] = v.a;
    j["tp"] = v.tp;
    j["sl"] = opt_json(v.sl);
    j["liq"] = opt_json(v.liq);
    j["soPx"] = v.so_px;
    j["soNot"] = v.so_not;
    j["maxSo"] = v.max_so;
    j["nso"] = v.nso;
    j["tpPct"] = v.tp_pct;
    j["trPct"] = opt_json(v.tr_pct);
    j["slPct"] = opt_json(v.sl_pct);
    j["committed"] = v.committed;
    j["trailOn"] = v.trail_on;
    j["peak"] = opt_json(v.peak);
    j["trailPx"] = opt_json(v.trail_px);
    j["tpLeg"] = v.tp_leg;
}

Status read_json(const json::Ctx& c, const json::Value& v, DcaState& out) {
    DcaState st;
    json::ObjectReader rd(c, v, "DcaState");
    rd.req("s", st.s)
        .req("q", st.q)
        .req("n", st.n)
        .req("m", st.m)
        .req("a", st.a)
        .req("tp", st.tp)
        .opt("sl", st.sl)
        .opt("liq", st.liq)
        .req("soPx", st.so_px)
        .req("soNot", st.so_not)
        .req("maxSo", st.max_so)
        .req("nso", st.nso)
        .req("tpPct", st.tp_pct)
        .opt("trPct", st.tr_pct)
        .opt("slPct", st.sl_pct)
        .req("committed", st.committed)
        .req("trailOn", st.trail_on)
        .opt("peak", st.peak)
        .opt("trailPx", st.trail_px)
        .req("tpLeg", st.tp_leg)
        .array_form(20);
    // The list lengths and nso are checked against maxSo before `out` is assigned, so a refused
    // value leaves the caller's state as it was.
    VORLO_TRY(rd.finish());
    const std::string count = "`maxSo` (" + std::to_string(st.max_so) + ")";
    if (st.so_px.size() != st.max_so)
        return c.invalid_length(st.so_px.size(), "`soPx` with " + count + " entries", v);
    if (st.so_not.size() != st.max_so)
        return c.invalid_length(st.so_not.size(), "`soNot` with " + count + " entries", v);
    if (st.nso > st.max_so)
        return c.fail(
            "invalid value: `nso` " + std::to_string(st.nso) + ", expected at most " + count, v);
    out = std::move(st);
    return {};
}

// Every refusal comes before the first change to `core`, so a failed opening costs no fee and
// leaves no fill.
Result<DcaState> open(cycle::CycleCore& core, const model::DcaParams& settings, double entry) {
    if (core.side == model::Side::Neutral) return Err{"neutralDca"};
    const double s = core.side == model::Side::Long ? 1 : -1;
    auto eff = stop_rule::dca_effective(settings, core.costs, core.leverage, s);
    // When the stop rule returns adjusted parameters, they replace the settings for the ladder,
    // the targets and the stop alike.
    const model::DcaParams& p = eff ? eff->params : settings;

    Notionals nots = ladder_notionals(p, core.budget, core.leverage, core.size_factor);
    double total = nots.base;
    for (double x : nots.safety) total += x;
    const double committed = total / core.leverage;
    // The small relative margin keeps a ladder that uses exactly the whole budget from failing on
    // rounding.
    if (committed > core.budget * 1.000000001) return Err{"ladderExceedsBudget"};

    std::vector<double> dev = deviations(p);
    // A long rung 100 percent or more below the entry would have a price of zero or less. A
    // short's rungs lie above the entry and need no such limit.
    if (s > 0 && !dev.empty() && dev.back() >= 100) return Err{"ladderBelowZero"};
    std::vector<double> so_px(dev.size());
    // Rungs are measured from `entry`, not from the slipped fill price: at entry 100 a 2 percent
    // rung is 98 for a long and 102 for a short.
    for (size_t i = 0; i < dev.size(); ++i) so_px[i] = entry * (1 - s * dev[i] / 100);

    const double fill_px = entry * (1 + s * core.costs.slippage);
    const double qty = cycle::round_to_step(nots.base / fill_px, core.lot_step);
    if (!(qty > 0)) return Err{"orderBelowLotStep"};
    double base = nots.base;
    if (core.lot_step) {
        // Notionals are rebuilt from the rounded quantities. A rung of 100 at price 98 with step
        // 0.1 is 1.0204 units, rounded to 1.0, so it becomes 98. `committed` keeps the sum from
        // before rounding.
        base = fill_px * qty;
        size_t k = std::min(so_px.size(), nots.safety.size());
        for (size_t i = 0; i < k; ++i)
            nots.safety[i] =
                so_px[i] * cycle::round_to_step(nots.safety[i] / so_px[i], core.lot_step);
    }

    const double fee = std::fabs(base) * core.costs.taker;
    core.cash -= fee;
    core.fees += fee;
    core.fills = 1;
    core.push_fill("base", Liquidity::Taker, FillKind::Fill, fill_px, s * qty, fee, 0);

    DcaState st;
    st.s = s;
    st.q = qty;
    st.n = base;
    st.m = base / core.leverage;
    st.a = base / qty;
    st.tp = st.a * (1 + s * p.tp_pct / 100);
    // A percentage of 0 counts as no stop; sl_pct then stays empty, and reprice sets none either.
    if (p.sl_pct && *p.sl_pct > 0) {
        st.sl_pct = p.sl_pct;
        st.sl = st.a * (1 - s * *p.sl_pct / 100);
    }
    st.liq = liq_price(st.n, st.m, st.q, s, core.costs.mmr);
    st.so_px = std::move(so_px);
    st.so_not = std::move(nots.safety);
    st.max_so = p.max_so;
    st.tp_pct = p.tp_pct;
    if (p.trailing_pct && *p.trailing_pct > 0) st.tr_pct = p.trailing_pct;
    st.committed = committed;
    return st;
}

// Slippage works against the position: a long sells below `price`, a short buys back above it. q,
// n and m are left in place, and the bar step still reads n and m for its peaks after the close.
void close_market(cycle::CycleCore& core, DcaState& st, ExitReason reason, double price) {
    const double s = st.s;
    const double f = price * (1 - s * core.costs.slippage);
    const double fee = std::fabs(st.q * f) * core.costs.taker;
    const double realized = (st.q * f - st.n) * s;
    core.cash += realized - fee;
    core.fees += fee;
    cycle::Label label = reason == ExitReason::Trail ? cycle::Label("trail")
                         : reason == ExitReason::Sl  ? cycle::Label("sl", st.nso)
                                                     : cycle::Label("close");
    core.push_fill(label, Liquidity::Taker, FillKind::Fill, f, -s * st.q, fee, realized);
    core.close(reason);
}

// A move of zero length goes through both halves, so levels already reached are still acted on.
void seg(cycle::CycleCore& core, DcaState& st, bool gap, double from, double to) {
    const double s = st.s;
    const double d = (to - from) * s;
    if (d <= 0) {
        // The loop ends because each pass either uses up a rung or closes the cycle.
        while (core.open) {
            auto ev = next_adverse(core, st, from, to);
            if (!ev) break;
            const double p = ev->price;
            switch (ev->ev) {
                case Ev::Safety:
                    fill_safety(core, st, p);
                    // Moves the start to the rung just filled, so the rest of the move begins
                    // there. A rung passed before the move leaves the start alone.
                    if (s * from > s * p) from = p;
                    break;
                case Ev::Liq:
                    // Liquidation costs the whole margin and no separate fee, whatever the
                    // distance between the average and the price.
                    core.cash -= st.m;
                    core.push_fill("liq", Liquidity::Taker, FillKind::Liquidation, p, -s * st.q, 0,
                                   -st.m);
                    core.close(ExitReason::Liq);
                    break;
                case Ev::Sl:
                case Ev::Dd:
                case Ev::Trail: {
                    // A gap jumps over the level, so the exit gets the bar's open: a long's stop
                    // at 95 with an open at 93 fills at 93. Within the bar it fills at 95, or at
                    // `from` if that is already worse. Safety orders keep their own price even in
                    // a gap.
                    const double at = gap ? to : (s * from >= s * p ? p : from);
                    const ExitReason r = ev->ev == Ev::Sl   ? ExitReason::Sl
                                         : ev->ev == Ev::Dd ? ExitReason::DdStop
                                                            : ExitReason::Trail;
                    close_market(core, st, r, at);
                    break;
                }
            }
        }
    }
    if (d >= 0 && core.open) {
        if (st.trail_on) {
            // The peak moves only in the favourable direction, so the trailing stop never loosens.
            if (st.peak && s * to > s * *st.peak) {
                st.peak = to;
                st.trail_px.reset();
                if (st.tr_pct) st.trail_px = to * (1 - s * *st.tr_pct / 100);
            }
        } else if (s * to >= s * st.tp) {
            // Arming books nothing. The move's end, not the take profit price, becomes the first
            // peak: a long reaching 104 with 1 percent trailing gets its stop at 102.96.
            if (st.tr_pct) {
                st.trail_on = true;
                st.peak = to;
                st.trail_px = to * (1 - s * *st.tr_pct / 100);
            } else {
                take_profit(core, st);
            }
        }
    }
}

}  // namespace vorlo::bot::strategy::dca
