#include "bot/strategy/path.h"

#include <algorithm>
#include <utility>

namespace vorlo::bot::strategy::path {

using cycle::CycleState;
using model::ExitReason;

namespace {

// The position direction: the DCA sign, or the grid position's sign.
double direction(const CycleState& c) {
    if (auto* d = c.dca()) return d->s;
    const double pos = c.grid()->pos;
    return pos > 1e-15 ? 1 : pos < -1e-15 ? -1 : 0;
}

void seg(CycleState& c, bool gap, double from, double to, grid::GridUndo* undo) {
    if (auto* d = c.dca())
        dca::seg(c.core, *d, gap, from, to);
    else
        grid::seg(c.core, *c.grid(), gap, from, to, undo);
}

void fund(CycleState& c, const model::Bar& bar) {
    auto& core = c.core;
    if (!core.costs.funding) return;
    if (bar.funding_unknown) core.funding_unknown = true;
    if (!pays_funding(c, bar)) return;
    const double x = cycle::position(c);
    const double payment = *bar.funding * bar.open * x;
    if (payment == 0) return;
    core.cash -= payment;
    core.funding += payment;
    core.push_fill("fund", model::Liquidity::Taker, model::FillKind::Funding, bar.open, x, payment,
                   0);
}

void walk(CycleState& c, const model::Bar& bar, bool has_prev, double prev, double first,
          double second, grid::GridUndo* undo = nullptr) {
    auto& core = c.core;
    if (has_prev && prev != bar.open) {
        core.legs += 1;
        seg(c, true, prev, bar.open, undo);
        if (!core.open) return;
    }
    fund(c, bar);
    const double points[] = {bar.open, first, second, bar.close};
    for (int k = 0; k < 3 && core.open; ++k) {
        core.legs += 1;
        seg(c, false, points[k], points[k + 1], undo);
    }
}

bool is_trial_exit(const std::optional<ExitReason>& e) {
    return e == ExitReason::Sl || e == ExitReason::Liq || e == ExitReason::Stop ||
           e == ExitReason::DdStop;
}

}  // namespace

void walk_bar(CycleState& c, const model::Bar& bar, bool has_prev, double prev_close,
              cycle::TrialScratch& trial, Mode mode) {
    const bool fast = mode == Mode::Fast;
    if (fast && QuietTest(c)(c, bar)) {
        // The legs are counted as if walked; funding can only mark itself unknown.
        c.core.legs += (has_prev && prev_close != bar.open) ? 4 : 3;
        fund(c, bar);
        return;
    }
    const double d = direction(c);
    // Low first on a rising bar, high first on a falling one; a flat bar goes
    // against the position first.
    const bool low_first = bar.open < bar.close || (bar.open == bar.close && d >= 0);
    const bool adverse_low_first = d > 0 || (d == 0 && low_first);
    const double first = low_first ? bar.low : bar.high;
    const double second = low_first ? bar.high : bar.low;
    auto walk_natural = [&] { walk(c, bar, has_prev, prev_close, first, second); };
    if (low_first == adverse_low_first || bar.low == bar.high) return walk_natural();
    if (auto* s = c.dca(); s && !s->sl && !s->liq && !c.core.dd_floor) return walk_natural();
    if (fast && !adverse_can_book(c, bar, ends(bar))) return walk_natural();
    if (auto* g = c.grid(); g && fast) {
        // On the cycle itself, noting what it changes: a copy would cost every
        // level, and most trials are thrown away.
        trial.core = c.core;
        trial.grid.begin(*g);
        walk(c, bar, has_prev, prev_close, second, first, &trial.grid);
        if (!c.core.open && is_trial_exit(c.core.exit)) return;
        trial.grid.take_back(*g);
        std::swap(c.core, trial.core);
        return walk_natural();
    }
    // The trial runs on a copy in the scratch state, whose buffers are reused.
    trial.copy = c;
    walk(trial.copy, bar, has_prev, prev_close, second, first);
    if (!trial.copy.core.open && is_trial_exit(trial.copy.core.exit)) {
        std::swap(c, trial.copy);
        return;
    }
    walk_natural();
}

}  // namespace vorlo::bot::strategy::path
