#pragma once
// The close phase of a tick: every open position, one at a time, caught up
// after a gap (paper), priced, stepped through its close rules, and closed,
// partly taken, moved to breakeven or written back as the step decides.
#include "bot/engine/book.h"
#include "bot/engine/catch_up_io.h"
#include "bot/engine/closes.h"
#include "bot/engine/desk.h"

namespace vorlo::bot::engine {

struct ClosePhaseEnv {
    EngineDesk& desk;
    PositionBook& book;
    Closer& closer;
    CatchUpEnv& catch_up;
};

void close_phase(ClosePhaseEnv& env);

// One paper position's catch-up and what the phase does with its result;
// true when the position's handling ends here.
bool catch_up_position(ClosePhaseEnv& env, model::OpenPosition& p, uint64_t now);

}  // namespace vorlo::bot::engine
