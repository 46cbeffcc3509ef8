#pragma once
// Advancing an open cycle by one closed bar: the bar's walk (path.h), then
// the peaks of margin and notional, the grid's total take profit, the
// cycle's time limit and the worst result so far.
#include <vector>

#include "bot/strategy/cycle.h"
#include "bot/strategy/model/orders.h"
#include "platform/result.h"

namespace vorlo::bot::strategy::cycle {

// Buffers a walk keeps from bar to bar so that stepping allocates nothing.
struct StepScratch {
    TrialScratch trial;
    // What the last step worked out for a cycle it left open: the margin in
    // use and the open position's result at the bar's close.
    double margin = 0;
    double open_result = 0;
};

// Advances an open cycle by one closed bar and hands out the bar's fills in
// `fills` (replacing what it held). A closed cycle is left as it is. A bar
// that check_bar refuses is refused with its code before anything changes.
Status step_bar(CycleState& c, const model::Bar& bar, bool opened_now, StepScratch& scratch,
                std::vector<model::Fill>& fills);
// The same with the refusal as false, for the walk's every bar.
bool try_step_bar(CycleState& c, const model::Bar& bar, bool opened_now, StepScratch& scratch,
                  std::vector<model::Fill>& fills);
// The same with buffers of its own; a refused bar gives no fills.
std::vector<model::Fill> step_bar(CycleState& c, const model::Bar& bar, bool opened_now);

}  // namespace vorlo::bot::strategy::cycle
