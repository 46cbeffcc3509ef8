/*
 * Puts a new margin stop on a running cycle: the stop rule gives the distance, and the stop price
 * that follows is compared with the current price. A DCA cycle stores the stop price and distance,
 * a grid stores a fraction for each side it trades. The checks come before the writes, which is
 * what leaves a refused cycle untouched.
 */
#include "bot/strategy/stop_change.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vorlo::bot::strategy::stop_rule {

Result<AppliedStop, StopRefusal> apply_to_open_cycle(cycle::CycleState& cs, double margin_pct,
                                                     double price) {
    using Refusal = Result<AppliedStop, StopRefusal>;
    if (!(std::isfinite(margin_pct) && margin_pct > 0))
        return Refusal::err({StopRefusal::Kind::NoStop, std::nullopt});
    const double x = std::max(cs.core.leverage, 1.0);
    const double mmr = cs.core.costs.mmr;
    AppliedStop out;
    if (auto* st = cs.dca()) {
        const double s = st->s;
        out.distance = margin_distance(margin_pct, x, mmr, s);
        out.direction = s;
        // Without a position there is no average entry, so sl is cleared and only the distance is
        // kept. A long held from 100 with a distance of 3 stops at 97, and a price of 97 or lower
        // is refused.
        if (st->q > 0) {
            const double stop = st->a * (1 - s * out.distance.distance_pct / 100);
            if ((s > 0 && stop >= price) || (s <= 0 && price >= stop))
                return Refusal::err({StopRefusal::Kind::StopPast, stop});
            out.stop_price = stop;
            out.has_position = true;
            out.avg_entry = st->a;
        }
        st->sl = out.stop_price;
        st->sl_pct = out.distance.distance_pct;
        return out;
    }
    auto& st = *cs.grid();
    const model::Side side = cs.core.side;
    std::optional<double> frac_long, frac_short;
    std::optional<StopDistance> dist_long, dist_short;
    bool capped = false;
    if (side != model::Side::Short) {
        // margin_frac overwrites capped on each call, so this side's distance must be built before
        // the other side is computed.
        frac_long = margin_frac(margin_pct, x, mmr, 1, capped);
        dist_long = distance_of(*frac_long, x, capped);
    }
    if (side != model::Side::Long) {
        frac_short = margin_frac(margin_pct, x, mmr, -1, capped);
        dist_short = distance_of(*frac_short, x, capped);
    }
    const double d = st.pos < 0 ? -1 : 1;
    out.direction = d;
    // A flat grid counts as long here; a flat short-only grid has no long distance and reports its
    // short one.
    out.distance =
        d > 0 ? (dist_long ? *dist_long : *dist_short) : (dist_short ? *dist_short : *dist_long);
    // The stop is tested on a copy holding the new fractions; st is replaced only after the test
    // passes.
    grid::GridState next = st;
    if (frac_long) next.stop_long = frac_long;
    if (frac_short) next.stop_short = frac_short;
    std::optional<double> stop;
    if (next.pos > 0 && next.stop_long) stop = next.a * (1 - *next.stop_long);
    if (next.pos < 0 && next.stop_short) stop = next.a * (1 + *next.stop_short);
    if (stop && !(std::isfinite(*stop) && *stop > 0)) stop.reset();
    if (stop && ((d > 0 && *stop >= price) || (d < 0 && price >= *stop)))
        return Refusal::err({StopRefusal::Kind::StopPast, stop});
    st = std::move(next);
    out.stop_price = stop;
    out.has_position = st.pos != 0;
    if (out.has_position) out.avg_entry = st.a;
    return out;
}

}  // namespace vorlo::bot::strategy::stop_rule
