#include "bot/strategy/grid.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "bot/strategy/model/read_util.h"
#include "bot/strategy/stop_rule.h"

namespace vorlo::bot::strategy::grid {

using model::ExitReason;
using model::FillKind;
using model::Liquidity;
using model::opt_json;

namespace {

enum class Ev : uint8_t { GridFill, BandStop, Liq, TrailUp, DdStop, Protective };

struct Event {
    Ev ev = Ev::GridFill;
    size_t level = 0;  // GridFill
    double trigger = 0;
    double at = 0;  // where the leg meets the trigger
};

constexpr size_t npos = Sides::npos;

// The event chosen so far among a leg's candidates, and its rank.
struct Pick {
    bool found = false;
    int rank = 0;
    Event ev;
};

// One candidate of a leg in the direction kRising, trigger `t`: it counts
// when the leg reaches it, and wins on the earliest meeting point, on a tie
// with the higher rank.
template <bool kRising>
[[gnu::always_inline]] inline void consider(Pick& p, Ev ev, double t, int rank, double from,
                                            double to, size_t level = 0) {
    if (kRising ? !(t <= to) : !(t >= to)) return;
    double e = kRising ? std::max(t, from) : std::min(t, from);
    if (std::isnan(e)) e = t;
    if (!p.found || (kRising ? e < p.ev.at : e > p.ev.at) || (e == p.ev.at && rank > p.rank)) {
        p.found = true;
        p.rank = rank;
        p.ev = Event{ev, level, t, e};
    }
}

// The first event of a leg from `from` towards `to` (Algorithms: candidates
// in table order, the earliest meeting point, on a tie the higher rank).
template <bool kRising>
bool next_event(const cycle::CycleCore& core, const GridState& st, double from, double to,
                Event& out) {
    Pick p;
    const double pos = st.pos;
    auto stop = [&](Ev ev, double t) {
        if (cycle::positive_finite(t)) consider<kRising>(p, ev, t, -1, from, to);
    };
    if constexpr (kRising) {
        const size_t i = st.side.lowest_sell();
        if (i != npos) consider<true>(p, Ev::GridFill, st.levels[i], -2, from, to, i);
        if (st.hi_stop) consider<true>(p, Ev::BandStop, *st.hi_stop, -1, from, to);
        if (pos < 0 && st.liq) consider<true>(p, Ev::Liq, *st.liq, 0, from, to);
        if (auto u = trail_target(st)) consider<true>(p, Ev::TrailUp, *u, -3, from, to);
        if (pos < 0 && core.dd_floor) stop(Ev::DdStop, (*core.dd_floor - core.cash) / pos + st.a);
        if (pos < 0 && st.stop_short) stop(Ev::Protective, st.a * (1 + *st.stop_short));
    } else {
        const size_t i = st.side.highest_buy();
        if (i != npos) consider<false>(p, Ev::GridFill, st.levels[i], -2, from, to, i);
        if (st.lo_stop) consider<false>(p, Ev::BandStop, *st.lo_stop, -1, from, to);
        if (pos > 0 && st.liq) consider<false>(p, Ev::Liq, *st.liq, 0, from, to);
        if (pos > 0 && core.dd_floor) stop(Ev::DdStop, (*core.dd_floor - core.cash) / pos + st.a);
        if (pos > 0 && st.stop_long) stop(Ev::Protective, st.a * (1 - *st.stop_long));
    }
    if (p.found) out = p.ev;
    return p.found;
}

bool may_hold_order(const GridState& st, size_t k) {
    return k >= st.drop_lo && k + st.drop_hi <= st.n;
}

void arm(cycle::CycleCore& core, GridState& st, size_t k, int8_t side, double qty, GridUndo* undo) {
    if (undo) undo->keep(st, k);
    st.side.set(k, side);
    st.qty[k] = qty;
    st.order_no[k] = st.next_order_no++;
    st.placed_leg[k] = core.legs;
}

void grid_fill(cycle::CycleCore& core, GridState& st, size_t i, GridUndo* undo) {
    const bool sell = st.side[i] < 0;
    const double q = st.qty[i];
    st.trade(core, Liquidity::Maker, {sell ? "s" : "b", st.order_no[i]}, sell ? -q : q,
             st.levels[i]);
    if (undo) undo->keep(st, i);
    st.side.set(i, 0);
    if (sell && i >= 1 && may_hold_order(st, i - 1)) arm(core, st, i - 1, 1, q, undo);
    if (!sell && i < st.n && may_hold_order(st, i + 1)) arm(core, st, i + 1, -1, q, undo);
}

void trail_up(cycle::CycleCore& core, GridState& st, double u, GridUndo* undo) {
    if (undo) undo->keep_all(st);
    const size_t n = st.n;
    const size_t k = std::min<uint64_t>(n, st.drop_lo);
    const double freed = st.side[k] == 1 ? st.qty[k] * st.levels[k] : 0;
    if (k > 0) st.side.set(k, 0);
    const double top_qty = st.qty[n];
    // Drop entry 0 and append the new top, without reallocating.
    auto shift = [](auto& list, auto value) {
        std::rotate(list.begin(), list.begin() + 1, list.end());
        list.back() = value;
    };
    shift(st.levels, u);
    st.side.shift_down(0);
    shift(st.qty, top_qty);
    shift(st.order_no, uint32_t{0});
    shift(st.placed_leg, uint32_t{0});
    if (n >= 1 && freed > 0 && st.side[n - 1] == 0)
        arm(core, st, n - 1, 1, freed / st.levels[n - 1], undo);
    if (st.x) st.lo_stop = st.levels[0] * (1 - *st.x / 100);
    st.lower = st.levels[0];
    st.upper = st.levels[n];
    st.shifts += 1;
}

void execute(cycle::CycleCore& core, GridState& st, const Event& ev, bool gap, double to,
             GridUndo* undo) {
    switch (ev.ev) {
        case Ev::GridFill:
            grid_fill(core, st, ev.level, undo);
            return;
        case Ev::BandStop:
        case Ev::Protective:
            close_market(core, st, ExitReason::Stop, gap ? to : ev.at);
            return;
        case Ev::DdStop:
            close_market(core, st, ExitReason::DdStop, gap ? to : ev.at);
            return;
        case Ev::Liq:
            core.push_fill("liq", Liquidity::Taker, FillKind::Liquidation, *st.liq, -st.pos, 0,
                           -(core.budget + core.cash));
            core.cash = -core.budget;
            st.pos = 0;
            st.a = 0;
            core.close(ExitReason::Liq);
            return;
        case Ev::TrailUp:
            trail_up(core, st, ev.trigger, undo);
            return;
    }
}

template <bool kRising>
void walk_leg(cycle::CycleCore& core, GridState& st, bool gap, double from, double to,
              GridUndo* undo) {
    Event ev;
    while (core.open && next_event<kRising>(core, st, from, to, ev)) {
        execute(core, st, ev, gap, to, undo);
        from = ev.at;
    }
}

Status read_sides(const json::Ctx& c, const json::Value& v, Sides& out) {
    if (!v.is_array()) return c.invalid_type(v, "a sequence");
    std::vector<int8_t> tmp;
    tmp.reserve(v.items.size());
    for (const auto& e : v.items) {
        int32_t x = 0;
        VORLO_TRY(json::read_value(c, e, x));
        if (x < -128 || x > 127) return c.invalid_value(e, "i8");
        tmp.push_back(static_cast<int8_t>(x));
    }
    out = Sides(std::move(tmp));
    return {};
}

}  // namespace

Sides::Sides(std::vector<int8_t> sides) : v_(std::move(sides)) {
    reindex();
}

void Sides::reindex() {
    const void* s = std::memchr(v_.data(), 0xFF, v_.size());
    sell_ = s ? size_t(static_cast<const int8_t*>(s) - v_.data()) : npos;
    const void* b = memrchr(v_.data(), 1, v_.size());
    buy_ = b ? size_t(static_cast<const int8_t*>(b) - v_.data()) : npos;
}

void Sides::set(size_t k, int8_t side) {
    const int8_t was = v_[k];
    if (was == side) return;
    v_[k] = side;
    if (side == -1) {
        if (sell_ == npos || k < sell_) sell_ = k;
    } else if (was == -1 && k == sell_) {
        // The next sell up, usually the level above.
        const void* s = std::memchr(v_.data() + k + 1, 0xFF, v_.size() - k - 1);
        sell_ = s ? size_t(static_cast<const int8_t*>(s) - v_.data()) : npos;
    }
    if (side == 1) {
        if (buy_ == npos || k > buy_) buy_ = k;
    } else if (was == 1 && k == buy_) {
        const void* b = memrchr(v_.data(), 1, k);
        buy_ = b ? size_t(static_cast<const int8_t*>(b) - v_.data()) : npos;
    }
}

void Sides::shift_down(int8_t top) {
    std::rotate(v_.begin(), v_.begin() + 1, v_.end());
    v_.back() = top;
    reindex();
}

namespace {

// The five level lists, moved in and out of a state whole.
struct Lists {
    std::vector<double> levels;
    Sides side;
    std::vector<double> qty;
    std::vector<uint32_t> order_no, placed_leg;

    void swap_with(GridState& st) {
        levels.swap(st.levels);
        std::swap(side, st.side);
        qty.swap(st.qty);
        order_no.swap(st.order_no);
        placed_leg.swap(st.placed_leg);
    }
};

}  // namespace

void GridUndo::begin(GridState& st) {
    Lists lists;
    lists.swap_with(st);
    scalars_ = st;
    lists.swap_with(st);
    entries_.clear();
    whole_ = false;
}

void GridUndo::keep(const GridState& st, size_t k) {
    if (whole_) return;  // the whole lists are kept already
    entries_.push_back({k, st.side[k], st.qty[k], st.order_no[k], st.placed_leg[k]});
}

void GridUndo::keep_all(const GridState& st) {
    if (whole_) return;
    whole_ = true;
    entries_before_whole_ = entries_.size();
    levels_ = st.levels;
    side_ = st.side.list();
    qty_ = st.qty;
    order_no_ = st.order_no;
    placed_leg_ = st.placed_leg;
}

void GridUndo::take_back(GridState& st) {
    size_t count = entries_.size();
    if (whole_) {
        st.levels = levels_;
        st.side = Sides(side_);
        st.qty = qty_;
        st.order_no = order_no_;
        st.placed_leg = placed_leg_;
        count = entries_before_whole_;
    }
    for (size_t i = count; i-- > 0;) {
        const Entry& e = entries_[i];
        st.side.set(e.k, e.side);
        st.qty[e.k] = e.qty;
        st.order_no[e.k] = e.order_no;
        st.placed_leg[e.k] = e.placed_leg;
    }
    Lists lists;
    lists.swap_with(st);
    st = scalars_;
    lists.swap_with(st);
}

Result<double> level_quantity(std::span<const double> levels, uint64_t drop_lo, uint64_t drop_hi,
                              double budget, double leverage, std::optional<double> lot_step) {
    const uint64_t n = levels.empty() ? 0 : levels.size() - 1;
    double sum = 0;
    for (uint64_t k = 1; k <= n; ++k)
        if (k >= drop_lo && k + drop_hi <= n) sum += levels[k];
    if (!(sum > 0)) return Err{"gridStopDropsAllLevels"};
    return cycle::round_to_step(budget * leverage / sum, lot_step);
}

void GridState::trade(cycle::CycleCore& core, Liquidity liquidity, cycle::Label suffix, double q,
                      double price) {
    const double p0 = pos;
    const bool reduces = p0 != 0 && ((p0 > 0 && q <= 0) || (p0 < 0 && q > 0));
    double realized = 0;
    if (!reduces) {
        // A zero quantity on a flat grid keeps the average instead of 0/0.
        const double weight = std::fabs(q) + std::fabs(p0);
        if (weight > 0) a = (price * std::fabs(q) + a * std::fabs(p0)) / weight;
        pos = p0 + q;
    } else {
        const double closed = std::min(std::fabs(q), std::fabs(p0));
        realized = p0 > 0 ? (price - a) * closed : (a - price) * closed;
        closes += 1;
        pos = p0 + q;
        if (std::fabs(pos) < std::max(std::fabs(p0), 1.0) * 1e-12) {
            pos = 0;
            a = 0;
        } else if ((pos > 0) != (p0 > 0)) {
            a = price;
        }
    }
    const double rate = liquidity == Liquidity::Maker ? core.costs.maker : core.costs.taker;
    const double fee = std::fabs(q) * price * rate;
    core.cash += realized - fee;
    core.fees += fee;
    core.fills += 1;
    core.push_fill(suffix, liquidity, FillKind::Fill, price, q, fee, realized);
    liq.reset();
    if (pos != 0) {
        const double mmr = core.costs.mmr;
        const double l =
            (a * pos - (core.budget + core.cash)) / ((pos > 0 ? 1 - mmr : 1 + mmr) * pos);
        if (l > 1e-12) liq = l;
    }
}

std::vector<model::SimOrder> GridState::open_orders(std::string_view prefix) const {
    std::vector<model::SimOrder> out;
    for (size_t i = 0; i < side.size(); ++i) {
        if (side[i] == 0) continue;
        const bool buy = side[i] > 0;
        std::string id(prefix);
        id += buy ? "b" : "s";
        id += std::to_string(order_no[i]);
        out.push_back({std::move(id),
                       buy ? model::OrderRole::grid_buy(static_cast<uint16_t>(i))
                           : model::OrderRole::grid_sell(static_cast<uint16_t>(i)),
                       buy ? model::OrderSide::Buy : model::OrderSide::Sell,
                       model::OrderType::Limit, levels[i], qty[i], placed_leg[i] + 1,
                       model::OrderState::Open});
    }
    return out;
}

void to_json(Json& j, const GridState& v) {
    j = Json::object();
    j["levels"] = v.levels;
    j["side"] = v.side.list();
    j["qty"] = v.qty;
    j["orderNo"] = v.order_no;
    j["placedLeg"] = v.placed_leg;
    j["nextOrderNo"] = v.next_order_no;
    j["n"] = v.n;
    j["geom"] = v.geom;
    j["r"] = v.r;
    j["d"] = v.d;
    j["x"] = opt_json(v.x);
    j["trailingUp"] = v.trailing_up;
    j["trailLimit"] = opt_json(v.trail_limit);
    j["loStop"] = opt_json(v.lo_stop);
    j["hiStop"] = opt_json(v.hi_stop);
    j["tpTotal"] = opt_json(v.tp_total);
    j["lower"] = v.lower;
    j["upper"] = v.upper;
    j["pos"] = v.pos;
    j["a"] = v.a;
    j["closes"] = v.closes;
    j["shifts"] = v.shifts;
    j["liq"] = opt_json(v.liq);
    if (v.stop_long) j["stopLong"] = *v.stop_long;
    if (v.stop_short) j["stopShort"] = *v.stop_short;
    if (v.drop_lo) j["dropLo"] = v.drop_lo;
    if (v.drop_hi) j["dropHi"] = v.drop_hi;
}

Status read_json(const json::Ctx& c, const json::Value& v, GridState& out) {
    GridState st;
    json::ObjectReader rd(c, v, "GridState");
    rd.req("levels", st.levels)
        .custom(
            "side", true,
            [&st](const json::Ctx& cx, const json::Value& x) { return read_sides(cx, x, st.side); })
        .req("qty", st.qty)
        .req("orderNo", st.order_no)
        .req("placedLeg", st.placed_leg)
        .req("nextOrderNo", st.next_order_no)
        .req("n", st.n)
        .req("geom", st.geom)
        .req("r", st.r)
        .req("d", st.d)
        .opt("x", st.x)
        .req("trailingUp", st.trailing_up)
        .opt("trailLimit", st.trail_limit)
        .opt("loStop", st.lo_stop)
        .opt("hiStop", st.hi_stop)
        .opt("tpTotal", st.tp_total)
        .req("lower", st.lower)
        .req("upper", st.upper)
        .req("pos", st.pos)
        .req("a", st.a)
        .req("closes", st.closes)
        .req("shifts", st.shifts)
        .opt("liq", st.liq)
        .opt("stopLong", st.stop_long)
        .opt("stopShort", st.stop_short)
        .def("dropLo", st.drop_lo)
        .def("dropHi", st.drop_hi)
        .array_form(0);
    VORLO_TRY(model::array_length(c, v, "struct GridState", 27, {23, 24, 25, 26}));
    VORLO_TRY(rd.finish());
    // The walk indexes the lists by level; a state that disagrees with its
    // own counts is unreadable rather than read out of range.
    const std::string want = "`levels` with `n` + 1 (" + std::to_string(st.n) + " + 1) entries";
    if (st.levels.empty() || st.levels.size() - 1 != st.n)
        return c.invalid_length(st.levels.size(), want, v);
    const std::pair<const char*, size_t> lists[] = {{"side", st.side.size()},
                                                    {"qty", st.qty.size()},
                                                    {"orderNo", st.order_no.size()},
                                                    {"placedLeg", st.placed_leg.size()}};
    for (const auto& [key, size] : lists)
        if (size != st.levels.size())
            return c.invalid_length(
                size,
                "`" + std::string(key) + "` with " + std::to_string(st.levels.size()) + " entries",
                v);
    for (size_t k = 1; k < st.levels.size(); ++k)
        if (!(st.levels[k] >= st.levels[k - 1]))
            return c.fail("invalid value: `levels` descend at index " + std::to_string(k), v);
    if (st.drop_lo > st.n + 1 || st.drop_hi > st.n + 1)
        return c.fail(
            "invalid value: dropped levels exceed the " + std::to_string(st.n + 1) + " levels", v);
    out = std::move(st);
    return {};
}

Result<GridState> open(cycle::CycleCore& core, const model::GridParams& settings, double p) {
    double lower = settings.range.lower, upper = settings.range.upper;
    if (settings.range.type == model::GridRange::Type::Relative) {
        lower = p * (1 - settings.range.lower / 100);
        upper = p * (1 + settings.range.upper / 100);
    }
    if (!(lower > 0 && upper > lower && settings.n_grids >= 1)) return Err{"gridBadRange"};
    const uint64_t n = settings.n_grids;
    std::vector<double> lv = levels(lower, upper, n, settings.spacing);

    std::optional<double> x, lo_stop, hi_stop;
    if (settings.stop_out_pct && *settings.stop_out_pct > 0) {
        x = settings.stop_out_pct;
        lo_stop = lower * (1 - *x / 100);
        if (!settings.trailing_up) hi_stop = upper * (1 + *x / 100);
    }
    if ((lo_stop && p <= *lo_stop) || (hi_stop && p >= *hi_stop))
        return Err{"gridStartOutsideBand"};

    size_t j = 0;
    for (size_t k = 1; k <= n; ++k)
        if (std::fabs(lv[k] - p) < std::fabs(lv[j] - p)) j = k;
    std::vector<int8_t> side(n + 1);
    for (size_t k = 0; k <= n; ++k) side[k] = k == j ? 0 : (p > lv[k] ? 1 : -1);

    auto stops = stop_rule::grid_stops(settings, core.side, lv, side, p, core.leverage, core.costs);
    const uint64_t drop_lo = stops ? stops->drop_lo : 0, drop_hi = stops ? stops->drop_hi : 0;
    for (size_t k = 0; k <= n; ++k)
        if (k < drop_lo || k + drop_hi > n) side[k] = 0;
    VORLO_ASSIGN_OR_RETURN(const double q, level_quantity(lv, drop_lo, drop_hi, core.budget,
                                                          core.leverage, core.lot_step));

    GridState st;
    st.levels = std::move(lv);
    st.side = Sides(std::move(side));
    st.qty.assign(n + 1, q);
    st.order_no.resize(n + 1);
    for (size_t k = 0; k <= n; ++k) st.order_no[k] = static_cast<uint32_t>(k);
    st.placed_leg.assign(n + 1, 0);
    st.next_order_no = static_cast<uint32_t>(n + 1);
    st.n = n;
    st.geom = settings.spacing == model::Spacing::Geom;
    st.r = std::pow(upper / lower, 1.0 / static_cast<double>(n));
    st.d = (upper - lower) / static_cast<double>(n);
    st.x = x;
    st.trailing_up = settings.trailing_up;
    if (settings.trail_up_limit && *settings.trail_up_limit > 0)
        st.trail_limit = settings.trail_up_limit;
    st.lo_stop = lo_stop;
    st.hi_stop = hi_stop;
    if (settings.take_profit_pct && *settings.take_profit_pct > 0)
        st.tp_total = settings.take_profit_pct;
    st.lower = lower;
    st.upper = upper;
    if (stops) {
        st.stop_long = stops->stop_long;
        st.stop_short = stops->stop_short;
        st.drop_lo = drop_lo;
        st.drop_hi = drop_hi;
    }

    const double slip = core.costs.slippage;
    const auto count = [&st](int8_t s) {
        return static_cast<double>(std::count(st.side.begin(), st.side.end(), s));
    };
    if (core.side == model::Side::Long) {
        const double c = count(-1);
        if (c > 0) st.trade(core, Liquidity::Taker, "base", c * q, p * (1 + slip));
    } else if (core.side == model::Side::Short) {
        const double c = count(1);
        if (c > 0) st.trade(core, Liquidity::Taker, "base", -(c * q), p * (1 - slip));
    }
    core.fills = 0;
    return st;
}

void close_market(cycle::CycleCore& core, GridState& st, ExitReason reason, double price) {
    if (st.pos != 0) {
        const double slip = core.costs.slippage;
        st.trade(core, Liquidity::Taker, "close", -st.pos,
                 st.pos > 0 ? price * (1 - slip) : price * (1 + slip));
    }
    core.close(reason);
}

void seg(cycle::CycleCore& core, GridState& st, bool gap, double from, double to, GridUndo* undo) {
    if (!core.open) return;
    if (from < to) {
        walk_leg<true>(core, st, gap, from, to, undo);
    } else if (from > to) {
        walk_leg<false>(core, st, gap, from, to, undo);
    } else {
        // A flat leg is walked as falling, then as rising; once rising it does
        // not turn back, so levels that coincide cannot trade back and forth.
        walk_leg<false>(core, st, gap, from, to, undo);
        walk_leg<true>(core, st, gap, from, to, undo);
    }
}

}  // namespace vorlo::bot::strategy::grid
