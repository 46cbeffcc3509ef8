#pragma once
// The DCA cycle: a base order at market, a ladder of safety orders at fixed
// distances from the entry, and an exit by take profit, trailing stop, stop
// loss, drawdown stop, liquidation or a forced close. The ladder layout the
// validation, previews and stop rules read is in order_layout.h.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "bot/strategy/cycle_core.h"
#include "bot/strategy/model/orders.h"
#include "bot/strategy/model/params.h"
#include "bot/strategy/order_layout.h"
#include "platform/json.h"
#include "platform/json_reader.h"

namespace vorlo::bot::strategy::dca {

// The DCA half of a cycle's state.
struct DcaState {
    double s = 1;                    // "s": 1 long, -1 short
    double q = 0;                    // "q": position quantity
    double n = 0;                    // "n": position cost
    double m = 0;                    // "m": margin in use
    double a = 0;                    // "a": average entry
    double tp = 0;                   // "tp"
    std::optional<double> sl;        // "sl"
    std::optional<double> liq;       // "liq"
    std::vector<double> so_px;       // "soPx": rung 1 first, maxSo entries
    std::vector<double> so_not;      // "soNot"
    uint8_t max_so = 0;              // "maxSo"
    uint8_t nso = 0;                 // "nso": safety orders filled
    double tp_pct = 0;               // "tpPct"
    std::optional<double> tr_pct;    // "trPct"
    std::optional<double> sl_pct;    // "slPct"
    double committed = 0;            // "committed": ladder margin at opening
    bool trail_on = false;           // "trailOn"
    std::optional<double> peak;      // "peak"
    std::optional<double> trail_px;  // "trailPx"
    uint32_t tp_leg = 0;             // "tpLeg"

    // The orders the open cycle rests on the book: the unfilled rungs, the
    // take profit while trailing is not armed, the stop loss when set.
    std::vector<model::SimOrder> open_orders(const cycle::CycleCore& core) const;
    bool operator==(const DcaState&) const = default;
};

// Members after the engine tag; also the array of the 20 values. A state
// whose lists do not hold `maxSo` entries or whose `nso` exceeds `maxSo` is
// refused: nothing past the lists may ever be read.
void to_json(Json& j, const DcaState& v);
Status read_json(const json::Ctx& c, const json::Value& v, DcaState& out);

// Fills the base order at `entry` and lays out the ladder; fails with
// "neutralDca", "ladderExceedsBudget", "ladderBelowZero" or
// "orderBelowLotStep", booking nothing.
Result<DcaState> open(cycle::CycleCore& core, const model::DcaParams& settings, double entry);
// Advances an open cycle along the straight move from `from` to `to`; `gap`
// marks the move from the previous close to this bar's open.
void seg(cycle::CycleCore& core, DcaState& st, bool gap, double from, double to);
// Closes the whole position at market at `price`.
void close_market(cycle::CycleCore& core, DcaState& st, model::ExitReason reason, double price);
// How far an adverse move must go to meet an event, as s x price: the
// largest s x p over the next safety order, the liquidation, the stop loss
// and the armed trailing stop (a NaN never counts), -inf when none waits.
// It stays as it is while the cycle books nothing.
inline double adverse_reach(const DcaState& st) {
    const double s = st.s;
    double reach = -std::numeric_limits<double>::infinity();
    const auto add = [&](double p) {
        if (const double k = s * p; k > reach) reach = k;
    };
    const size_t rungs = std::min<size_t>({st.max_so, st.so_px.size(), st.so_not.size()});
    if (st.nso < rungs) add(st.so_px[st.nso]);
    if (st.liq) add(*st.liq);
    if (st.sl) add(*st.sl);
    if (st.trail_on && st.trail_px) add(*st.trail_px);
    return reach;
}
// The drawdown floor's price as s x price, -inf without one. It follows the
// bot's peak equity, so a walk asks it bar by bar.
inline double drawdown_reach(const cycle::CycleCore& core, const DcaState& st) {
    constexpr double none = -std::numeric_limits<double>::infinity();
    if (!core.dd_floor || !(st.q > 0)) return none;
    const double p = ((*core.dd_floor - core.cash) * st.s + st.n) / st.q;
    return std::isfinite(p) ? st.s * p : none;
}
// Whether an adverse move towards `to` meets any event in the current state;
// the bar walk skips a trial that could change nothing. Asked for every bar,
// so defined here where the walk can inline it. A candidate counts once the
// move reaches it, whichever would come first.
inline bool any_adverse(const cycle::CycleCore& core, const DcaState& st, double to) {
    if (!core.open) return false;
    const double k = st.s * to;
    return k <= adverse_reach(st) || k <= drawdown_reach(core, st);
}

// Where a favourable move meets its next event, as s x price: the take
// profit, met on reaching it, or while trailing a new peak, met only past
// the last one (never without a peak).
struct FavourableReach {
    double at;
    bool past;
};
inline FavourableReach favourable_reach(const DcaState& st) {
    if (st.trail_on)
        return {st.peak ? st.s * *st.peak : std::numeric_limits<double>::infinity(), true};
    return {st.s * st.tp, false};
}
inline bool meets(FavourableReach f, double k) {
    return f.past ? k > f.at : k >= f.at;
}
// Whether a favourable move towards `to` changes anything: the take profit,
// arming the trailing stop, or a new trailing peak.
inline bool any_favourable(const cycle::CycleCore& core, const DcaState& st, double to) {
    if (!core.open) return false;
    return meets(favourable_reach(st), st.s * to);
}

}  // namespace vorlo::bot::strategy::dca
