#pragma once
// Settling the journal's leftover records against the exchange: a fill that
// happened is adopted and protected (or flattened), an order that never
// filled is dropped, anything unclear is kept for the next pass. One pass at
// a time (the journal's resolve lock); entries this process is sending are
// never touched.
#include <cstdint>

#include "bot/engine/book.h"
#include "bot/engine/desk.h"
#include "bot/engine/inflight.h"
#include "bot/engine/live.h"

namespace vorlo::bot::engine {

struct ResolverEnv {
    InflightJournal& journal;
    LiveEnv& live;
    EngineDesk& desk;
    PositionBook& book;
};

// One pass over the journal.
void resolve_records(ResolverEnv& env);

// The signal the adopted fill is protected with, or the refusal of the
// levels recomputed from the fill.
Result<signal::Signal> adoption_signal(const InflightEntry& record, const OrderFill& fill,
                                       uint64_t now_ms);

}  // namespace vorlo::bot::engine
