#pragma once
// Which straight price moves a bar stands for and in which order a cycle
// meets them: the gap from the previous close, funding at the open, then
// open -> first extreme -> second extreme -> close. When the adverse order
// could end the cycle by a stop, a trial on a copy decides.
#include "bot/strategy/cycle.h"

namespace vorlo::bot::strategy::path {

// Walks `bar` on `c`; `trial` is scratch space for the adverse-first trial.
// Called by cycle::step_bar only, on an open cycle and a checked bar.
void walk_bar(cycle::CycleState& c, const model::Bar& bar, bool has_prev, double prev_close,
              cycle::CycleState& trial);

}  // namespace vorlo::bot::strategy::path
