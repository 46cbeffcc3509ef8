/*
 * Walks an open cycle over one closed bar, then settles what is judged at the close in a fixed
 * order: peaks, grid take profit, time limit, worst result. The take profit and the time limit
 * each ask first whether the cycle is still open, so a bar ends it once at most. Fills gather in
 * the core's event list and are swapped out to the caller at the end.
 */
#include "bot/strategy/cycle_step.h"

#include <cmath>
#include <utility>

#include "bot/strategy/path.h"

namespace vorlo::bot::strategy::cycle {

using model::ExitReason;

Status step_bar(CycleState& c, const model::Bar& bar, bool opened_now, StepScratch& scratch,
                std::vector<model::Fill>& fills) {
    if (!try_step_bar(c, bar, opened_now, scratch, fills)) return Err{"barInvalid"};
    return {};
}

bool try_step_bar(CycleState& c, const model::Bar& bar, bool opened_now, StepScratch& scratch,
                  std::vector<model::Fill>& fills) {
    // Emptied before the early returns, so a closed cycle or a refused bar hands out no fills of
    // an earlier bar.
    fills.clear();
    if (!c.core.open) return true;
    if (!model::bar_ok(bar)) return false;
    c.core.now_ms = bar.open_ms;
    c.core.bar_open_ms = bar.open_ms;
    const bool has_prev = c.core.prev_close.has_value() && !opened_now;
    path::walk_bar(c, bar, has_prev, has_prev ? *c.core.prev_close : 0.0, scratch.trial);

    CycleCore& core = c.core;
    double notional = 0, margin = 0;
    if (auto* d = c.dca()) {
        notional = d->n;
        margin = d->m;
    } else {
        const auto& g = *c.grid();
        notional = std::fabs(g.pos) * g.a;
        margin = notional / core.leverage;
    }
    if (margin > core.max_margin) core.max_margin = margin;
    if (notional > core.max_notional) core.max_notional = notional;
    core.now_ms = bar.close_ms;

    if (auto* g = c.grid();
        g && core.open && g->tp_total &&
        (bar.close - g->a) * g->pos + core.cash >= *g->tp_total * core.budget / 100)
        grid::close_market(core, *g, ExitReason::GridTp, bar.close);
    // Close times fall one millisecond before the boundary: with a deadline of 60000, a bar
    // closing at 59999 already times out.
    if (core.open && core.deadline_ms && bar.close_ms + 1 >= *core.deadline_ms) {
        if (auto* d = c.dca())
            dca::close_market(core, *d, ExitReason::Timeout, bar.close);
        else
            grid::close_market(core, *c.grid(), ExitReason::Timeout, bar.close);
    }

    // Once the cycle has closed, its cash holds the realized result, so adding an open result
    // would count the position twice.
    const double result = core.open ? open_result(c, bar.close) : 0;
    const double worst = core.open ? result + core.cash : core.cash;
    if (worst < core.max_adverse_quote) core.max_adverse_quote = worst;
    scratch.margin = margin;
    scratch.open_result = result;
    core.prev_close = bar.close;
    core.last_bar_close_ms = bar.close_ms;
    // `fills` was emptied above; the two buffers trade places so that both
    // keep their capacity from bar to bar.
    std::swap(fills, core.events);
    return true;
}

std::vector<model::Fill> step_bar(CycleState& c, const model::Bar& bar, bool opened_now) {
    StepScratch scratch;
    std::vector<model::Fill> fills;
    (void)step_bar(c, bar, opened_now, scratch, fills);
    return fills;
}

}  // namespace vorlo::bot::strategy::cycle
