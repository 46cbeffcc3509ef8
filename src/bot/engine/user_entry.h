#pragma once
// The entry of the alert bots (TradingView alerts, Pine triggers): the
// bot's checks, planning, then the paper book or the live steps that the
// user's own live trade takes too (journal, order and protection, pilot,
// book, stop guard). Also the settling of an alert or trigger entry whose
// live order had an unknown outcome: a late fill is protected and adopted
// into the book, a fill that cannot be protected is flattened, an order that
// never filled is given up. Settling holds the journal's resolve lock
// throughout, so the in-flight resolver never settles the same entry at the
// same time.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bot/engine/book.h"
#include "bot/engine/closes.h"
#include "bot/engine/desk.h"
#include "bot/engine/inflight.h"
#include "bot/engine/live.h"
#include "bot/engine/user_commands.h"

namespace vorlo::bot::engine {

struct PendingEnv {
    EngineDesk& desk;
    PositionBook& book;
    InflightJournal& journal;
    LiveEnv& live;
    Closer& closer;
};

inline PendingEnv pending_env(TradeEnv& t) {
    return PendingEnv{t.plan.desk, t.book, t.journal, t.live, t.closer};
}

// A stop that came while an entry's order was out (the kill switch tripped
// today, or the bot's configuration is gone or no longer live, or, with
// `needs_running`, the kind no longer runs) closes the new position at once
// with "stopped".
void close_if_stopped(EngineDesk& desk, Closer& closer, const Clock& clock,
                      const model::OpenPosition& p, bool needs_running = false);

// How a live entry is booked once it filled.
struct LiveBooking {
    // (target, stop) as the signal gave them, recomputed from the fill and
    // booked as placed; none: the planned prices stay.
    std::optional<LevelPair> levels;
    std::string_view opened_code;  // the note pushed with the detail "live"
    bool needs_running = false;    // for the stop guard
    Admission admitted;
};

// The live steps of a checked and planned entry: the checks' reads, then
// (once admitted) the journal, the market order with its stop and take-profit, the filled position
// in the book, the pilot entry counted, the journal record removed, the note, the engine loop, the
// stop guard. A failure whose outcome is unknown keeps its journal record for the resolver; so does
// a fill the book could not store
// ("storeWriteFailed"), whose pilot entry the resolver counts on adoption.
Result<model::OpenPosition, LiveOpenError> open_live_entry(TradeEnv& env, const BotConfig& config,
                                                           const TradeRequest& request,
                                                           model::OpenPosition planned,
                                                           const LiveBooking& booking);

// One position for a TradingView alert or a Pine trigger, under the signal
// id made from `event_id`; the codes are the kind's ("tvBotRequired",
// "pineAlreadyOpen", ...). `levels` are (target, stop) as the alert or the
// script gave them.
// Nothing is booked, written or sent before `admitted` has answered.
AlertOutcome open_alert_entry(TradeEnv& env, BotKind kind, const TradeRequest& request,
                              const LevelPair& levels, std::string_view event_id,
                              const Admission& admitted = {});

struct PendingOutcome {
    // adopted: the order filled and the position is in the book, or the
    // in-flight resolver settled the fill before; gone: nothing is open and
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
// since the entry was sent. A fill is protected and booked only while the
// journal still holds the entry's record. An adopted or gone entry leaves
// the journal; an unresolved one keeps its record.
PendingOutcome resolve_pending(PendingEnv& env, const model::OpenPosition& planned, uint64_t age_ms,
                               BotKind kind);

}  // namespace vorlo::bot::engine
