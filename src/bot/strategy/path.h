#pragma once
// Which straight price moves a bar stands for and in which order a cycle
// meets them: the gap from the previous close, funding at the open, then
// open -> first extreme -> second extreme -> close. When the adverse order
// could end the cycle by a stop, a trial decides.
#include <algorithm>

#include "bot/strategy/cycle.h"

namespace vorlo::bot::strategy::path {

// Reference walks every leg and makes every trial the rules call for. Fast
// gives the same result but skips what provably books nothing: the legs of a
// bar that reaches no order, stop or target, and a trial in which the adverse
// order meets nothing (such a trial would be thrown away).
enum class Mode : uint8_t { Reference, Fast };

// Whether walking `bar` on the open cycle `c` pays funding.
inline bool pays_funding(const cycle::CycleState& c, const model::Bar& bar) {
    return c.core.costs.funding && bar.funding && *bar.funding != 0;
}

// The lowest and highest point any leg of the bar ends at, whatever the
// order: the low and high, unless a candle's open or close lies outside them.
struct Range {
    double lo, hi;
};
inline Range ends(const model::Bar& bar) {
    return {std::min({bar.low, bar.open, bar.close}), std::max({bar.high, bar.open, bar.close})};
}

// An event that a leg towards some price would meet is met by the move to the
// extreme in that direction too. So when nothing is met towards the extremes,
// no leg books anything. Funding moves money before the legs, so a paying bar
// always can.
inline bool adverse_can_book(const cycle::CycleState& c, const model::Bar& bar, Range r) {
    if (pays_funding(c, bar)) return true;
    if (auto* d = c.dca()) return dca::any_adverse(c.core, *d, d->s > 0 ? r.lo : r.hi);
    const auto& g = *c.grid();
    return grid::any_event(c.core, g, false, r.lo) || grid::any_event(c.core, g, true, r.hi);
}

// Whether the walk books nothing on a bar: then it only counts the bar's
// legs and may mark funding unknown. Worked out once for a state and asked
// bar by bar while the cycle books nothing, which leaves all it reads as it
// is but the drawdown floor; that one is read every time.
class QuietTest {
  public:
    explicit QuietTest(const cycle::CycleState& c) : dca_(c.dca()) {
        if (dca_) {
            reach_ = dca::adverse_reach(*dca_);
            favourable_ = dca::favourable_reach(*dca_);
        }
    }
    bool operator()(const cycle::CycleState& c, const model::Bar& bar) const {
        if (pays_funding(c, bar)) return false;
        if (!c.core.open) return true;
        const Range r = ends(bar);
        if (dca_) {
            const double s = dca_->s;
            const double adverse = s * (s > 0 ? r.lo : r.hi);
            if (adverse <= reach_ || adverse <= dca::drawdown_reach(c.core, *dca_)) return false;
            return !dca::meets(favourable_, s * (s > 0 ? r.hi : r.lo));
        }
        // One check each way covers a grid's events in both directions.
        const auto& g = *c.grid();
        return !grid::any_event(c.core, g, false, r.lo) && !grid::any_event(c.core, g, true, r.hi);
    }

  private:
    const dca::DcaState* dca_;
    double reach_ = 0;
    dca::FavourableReach favourable_{0, false};
};

// Walks `bar` on `c`; `trial` is scratch space for the adverse-first trial.
// Called by cycle::step_bar, on an open cycle and a checked bar. A fast walk
// makes a grid's trial on the cycle itself and takes it back when it is
// thrown away; the reference walk makes every trial on a copy.
void walk_bar(cycle::CycleState& c, const model::Bar& bar, bool has_prev, double prev_close,
              cycle::TrialScratch& trial, Mode mode = Mode::Fast);

}  // namespace vorlo::bot::strategy::path
