#pragma once
// The venue reconcile: once a minute the tick compares each live venue's
// account with the book and acts. Positions the exchange closed are settled
// (only once the account shows how they closed), lost stops and
// targets are placed again or the position is closed, leftover orders are
// cancelled again, and exchange positions nobody in the book owns are
// reported, handed to the in-flight resolver or closed. Entries are never
// sent from here.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bot/engine/engine.h"
#include "bot/engine/resolver.h"

namespace vorlo::bot::engine {

// The pass needs everything the resolver does.
using ReconcileEnv = ResolverEnv;

// The client id a live entry of the signal carries on the venue, sent by
// the install whose ids are keyed with `part`.
std::string own_entry_id(std::string_view venue, std::string_view signal_id, exchange::IdPart part);

// "untrackedExchangePosition" once per symbol.
void report_untracked(LiveDesk& desk, std::string_view symbol);

// The distinct venues of the live positions in order of first appearance,
// then the futures venue when it is not among them.
std::vector<std::string> reconcile_venues(const std::optional<std::string>& futures_venue,
                                          const std::vector<model::OpenPosition>& live);

// The venue the kind trades live on: its saved configuration's exchange when
// that configuration may trade live now.
std::optional<std::string> live_venue_of(const EngineDesk& desk, BotKind kind);

// One venue against the live positions (the book's live positions of one
// snapshot, every venue, in book order). Never fails; trouble is noted (an
// unreadable account only with `note_unread`), and what is left for sooner
// than a minute is in the result.
VenuePass reconcile_venue(ReconcileEnv& env, std::string_view venue,
                          const std::vector<model::OpenPosition>& live, bool note_unread = true);

// The pass as the engine's tick reaches it.
class ReconcilePass final : public VenueReconcile {
  public:
    ReconcilePass(InflightJournal& journal, LiveEnv& live, EngineDesk& desk, PositionBook& book)
        : env_{journal, live, desk, book} {}
    std::vector<std::string> venues(const std::optional<std::string>& futures_venue,
                                    const std::vector<model::OpenPosition>& live) override {
        return reconcile_venues(futures_venue, live);
    }
    VenuePass reconcile_venue(const std::string& venue,
                              const std::vector<model::OpenPosition>& live) override {
        return engine::reconcile_venue(env_, venue, live);
    }
    VenuePass retry_venue(const std::string& venue,
                          const std::vector<model::OpenPosition>& live) override {
        return engine::reconcile_venue(env_, venue, live, false);
    }
    std::optional<uint64_t> due_ms() const override { return env_.live.look_again->due(); }

  private:
    ReconcileEnv env_;
};

}  // namespace vorlo::bot::engine
