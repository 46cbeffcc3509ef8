#pragma once
// Settling an alert or trigger entry whose live order had an unknown
// outcome: a late fill is protected and adopted into the book, a fill that
// cannot be protected is flattened, an order that never filled is given up.
// It holds the journal's resolve lock throughout, so the in-flight resolver
// never settles the same entry at the same time.
#include <cstdint>

#include "bot/engine/book.h"
#include "bot/engine/closes.h"
#include "bot/engine/desk.h"
#include "bot/engine/inflight.h"
#include "bot/engine/live.h"

namespace vorlo::bot::engine {

struct PendingEnv {
    EngineDesk& desk;
    PositionBook& book;
    InflightJournal& journal;
    LiveEnv& live;
    Closer& closer;
};

// A stop that came while an entry's order was out (the kill switch tripped
// today, or the bot's configuration is gone or no longer live) closes the
// new position at once with "stopped".
void close_if_stopped(EngineDesk& desk, Closer& closer, const Clock& clock,
                      const model::OpenPosition& p);

struct PendingOutcome {
    // adopted: the position is in the book; gone: nothing is open and
    // nothing more is to be done; unresolved: ask again later.
    enum class Kind : uint8_t { Adopted, Gone, Unresolved };
    Kind outcome = Kind::Unresolved;
    uint64_t entry_order_id = 0;  // adopted only
    double entry = 0;             // fill price, adopted only
    double qty = 0;               // filled quantity, adopted only
    bool operator==(const PendingOutcome&) const = default;
};

// Orders the exchange reports as not existing are given up only after this
// long, so a late answer of the order endpoint is not mistaken for none.
inline constexpr uint64_t kPendingUnknownGiveUpMs = 119'999;

// `planned` is the position as planned before sending; `age_ms` the time
// since the entry was sent. An adopted or gone entry leaves the journal; an
// unresolved one keeps its record.
PendingOutcome resolve_pending(PendingEnv& env, const model::OpenPosition& planned, uint64_t age_ms,
                               BotKind kind);

}  // namespace vorlo::bot::engine
