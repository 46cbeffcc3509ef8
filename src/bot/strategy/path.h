#pragma once
// Which straight price moves a bar stands for and in which order a cycle
// meets them: the gap from the previous close, funding at the open, then
// open -> first extreme -> second extreme -> close. When the adverse order
// could end the cycle by a stop, a trial decides.
#include "bot/strategy/cycle.h"

namespace vorlo::bot::strategy::path {

// Reference walks every leg and makes every trial the rules call for. Fast
// gives the same result but skips what provably books nothing: the legs of a
// bar that reaches no order, stop or target, and a trial in which the adverse
// order meets nothing (such a trial would be thrown away).
enum class Mode : uint8_t { Reference, Fast };

// Walks `bar` on `c`; `trial` is scratch space for the adverse-first trial.
// Called by cycle::step_bar, on an open cycle and a checked bar. A fast walk
// makes a grid's trial on the cycle itself and takes it back when it is
// thrown away; the reference walk makes every trial on a copy.
void walk_bar(cycle::CycleState& c, const model::Bar& bar, bool has_prev, double prev_close,
              cycle::TrialScratch& trial, Mode mode = Mode::Fast);

}  // namespace vorlo::bot::strategy::path
