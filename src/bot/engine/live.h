#pragma once
// A live entry from a checked plan to a protected position on the exchange:
// account checks and set-up, the market order, an outcome in doubt settled by
// looking the order up (never by sending it again), levels from the real
// fill, then the stop (three tries) and one take-profit, or a close that is
// confirmed flat. Also the price reads of the live paths.
//
// Everything here blocks on the exchange and waits through the sleeper; it
// holds no lock of its own. The system's own state is not written: callers
// book the position and end the journal record from the result.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bot/engine/live_rules.h"
#include "bot/engine/take_profit.h"
#include "bot/engine/user_trade.h"
#include "bot/model/bot_config.h"
#include "bot/model/open_position.h"
#include "bot/model/take_profit.h"
#include "exchange/closing_fills.h"
#include "exchange/manager.h"
#include "platform/clock.h"
#include "platform/result.h"
#include "signal/model.h"
#include "vault/model.h"

namespace vorlo::bot::engine {

using exchange::ExchangeManager;
using Credential = vault::ExchangeCredential;

// What the live paths ask of the bot manager and its neighbours.
class LiveDesk {
  public:
    virtual ~LiveDesk() = default;
    // The vault's key for an exchange id (counts as vault activity); none
    // when the vault is locked or holds no key for it.
    virtual std::optional<Credential> credential(std::string_view exchange_id) = 0;
    // Every open signal-bot position, paper and live, in book order.
    virtual std::vector<model::OpenPosition> positions_snapshot() const = 0;
    // A live strategy mirror trades the symbol.
    virtual bool mirror_owns_symbol(std::string_view symbol) const = 0;
    virtual uint64_t pilot_left(model::BotKind kind) const = 0;
    virtual void push_skip(std::string_view symbol, std::string_view code,
                           std::optional<std::string> detail) = 0;
    // A note made once per (kind, key, code).
    virtual void skip_once(BotKind kind, std::string_view key, std::string_view symbol,
                           std::string_view code, std::optional<std::string> detail) = 0;
    // When the exchange keys were last reset for live trading; 0 when never.
    virtual uint64_t vault_reset_at() const = 0;
};

class Leftovers;

// Live positions to be looked at again within seconds rather than at the
// next minute's reconcile pass: their own share could not be told, or their
// stop could not be read, or the stop that protects them is not the
// system's (the user may take it away). By signal id, with when each is due.
class LookAgain {
  public:
    // Due at `due_ms` (again, when it was there).
    void add(std::string_view signal_id, uint64_t due_ms);
    void clear(std::string_view signal_id);
    bool has(std::string_view signal_id) const;
    // The earliest due time; none when nothing is to be looked at.
    std::optional<uint64_t> due() const;

  private:
    mutable std::mutex mu_;
    std::map<std::string, uint64_t, std::less<>> due_;
};

// How soon a position LookAgain holds is looked at again.
inline constexpr uint64_t kLookAgainMs = 3'000;

struct LiveEnv {
    ExchangeManager& exchange;
    LiveDesk& desk;
    Sleeper& sleeper;
    const Clock& clock;
    Leftovers& leftovers;
    // When this process began: a position opened before it has no entry of
    // this process placing its protection.
    uint64_t started_ms = wall_ms(clock);
    std::shared_ptr<LookAgain> look_again = std::make_shared<LookAgain>();
};

struct Protection {
    std::optional<int64_t> stop_id;
    std::optional<int64_t> target_id;
    // The levels as they were placed, on the venue's price tick.
    TpResolution take_profit;
    double stop_price = 0;
    // Read again once its orders rested, the position was no longer the
    // entry's (closed elsewhere meanwhile, perhaps opened again): they were
    // cancelled and nothing more placed. The ids stay, to tell whether one
    // of them fired.
    bool closed_meanwhile = false;
    // No stop of its own: the venue holds one close-position stop per side
    // and one rests there already that is not the system's (the user's, put
    // in on the exchange's own page), or that could not be read. It protects
    // the position, which is neither closed nor unprotected for it; the
    // reconcile pass reads it again.
    bool closing_stop_rests = false;
    // No stop of its own, and the close-position stop the venue said rests
    // could not be read: nothing is known to protect the position, which is
    // neither closed for it nor protected; it is looked at again soon.
    bool stop_unread = false;
    // The fills could not tell, once its orders rested, whether the position
    // is still the entry's: what rests stays, nothing more is placed, and it
    // is looked at again soon.
    bool share_unknown = false;
    // Part of the fill that others' fills closed meanwhile (booked as a
    // partial close at their price); the rest stays protected.
    std::optional<exchange::ClosingFills> closed_by_others;
    // A stop rests on the position, its own or the one above.
    bool stop_rests() const { return stop_id.has_value() || closing_stop_rests; }
    bool operator==(const Protection&) const = default;
};

// The protection's ids and levels on the position that books the fill: its
// stop and take-profit ids, unprotected when no stop is known to rest, the
// levels as placed, and a part others closed meanwhile as a partial close.
void apply_protection(model::OpenPosition& p, const Protection& protection);
// A part of the position others' fills closed, booked as a partial close at
// their price (blended with one before).
void book_closed_by_others(model::OpenPosition& p, const exchange::ClosingFills& part);

struct LiveOpen {
    Protection protection;
    OrderFill fill;
    double stop_price = 0;
};

struct LiveOpenError {
    std::string code;
    // The order may exist: the skip note is already pushed and the caller
    // keeps its journal record for the resolver.
    bool unknown_outcome = false;
    bool operator==(const LiveOpenError&) const = default;
};

// The inputs of one live entry.
struct LiveEntry {
    const BotConfig& config;
    const signal::Signal& signal;
    double price = 0;     // the reference price the plan was sized at
    double notional = 0;  // USDT
    uint8_t leverage = 1;
    std::optional<LevelPair> levels;  // recompute (target, stop) from the fill
    model::TakeProfitTarget target;
    // Called once the checks' reads are judged and before anything is set
    // up or sent; an error ends the entry there.
    std::function<std::optional<LiveOpenError>()> before_changes;
};

// Spot and pump bots never; otherwise the bot is armed and its venue may
// trade live now.
bool live_trading_allowed(const BotConfig& config, BotKind kind);

// min(planned, ceil(notional ÷ capital)), at least 1.
uint8_t live_effective_leverage(uint8_t planned, double notional, double capital);

Result<LiveOpen, LiveOpenError> open_live_with(LiveEnv& env, const LiveEntry& entry);

// How long one look-up of an entry's order may read a venue's history on
// the live path; past it the look-up is in doubt.
inline constexpr int64_t kEntrySearchMs = 10'000;

// The fill of an entry whose order's answer was lost.
struct UnknownEntry {
    OrderFill fill;
    // Taken from the account's position (never more than the entry sent),
    // before the order itself was found: which order it was is settled once
    // the position is protected.
    bool from_account = false;
};

// After an unconfirmed entry order: the account's position on the symbol,
// read first (one request), then three lookups by client id 1 s apart,
// each reading a venue's history for kEntrySearchMs at most, then the
// account again.
Result<UnknownEntry, LiveOpenError> resolve_unknown_entry(LiveEnv& env, const Credential& cred,
                                                          std::string_view symbol,
                                                          std::string_view client_id, bool is_long,
                                                          double sent_qty);

// Where one protective placement stands.
struct ProtectivePlace {
    enum class State : uint8_t {
        Resting,  // placed, or found resting by its ticket: `id` is what the position keeps
        Absent,   // refused or not delivered, or looked up and never there
        InDoubt,  // its answer was lost and no lookup could settle it
        // Refused as a close-position order of its kind already rests on the
        // side (closing_order_rests), and that one is not the system's: it
        // stays as it is, and `id` is its id.
        Foreign,
    };
    State state = State::Absent;
    int64_t id = 0;
    int64_t ticket = 0;
    // Why it is absent when the exchange said so (refused, key rejected,
    // rate-limited, not reached); none when it was looked up and not found.
    std::optional<exchange::BinanceKeyCheckError> error;
    // It came to rest on a symbol found flat and was cancelled at once.
    bool landed_on_flat = false;
};

// Looks a placement whose answer was lost gets before it counts as never there.
inline constexpr int kSettleLooks = 5;

// A stop or take-profit `id` that came to rest after its answer was lost,
// on a symbol two account reads now agree is flat: it is cancelled at once.
bool landed_on_flat(LiveEnv& env, const Credential& cred, std::string_view symbol, int64_t id);

// The placement under `ticket` whose answer was lost, looked up by its ticket
// 1 s apart until it is found, or up to kSettleLooks times: absent when not
// found (or found cancelled) each time, in doubt when the last look got no
// answer; found on a symbol gone flat, it is cancelled and absent, refused.
ProtectivePlace settle_in_doubt(LiveEnv& env, const Credential& cred, std::string_view symbol,
                                int64_t ticket);
// Where a placement under `ticket` stands from its answer: resting,
// refused, or with the answer lost as settle_in_doubt finds it.
ProtectivePlace placement_outcome(LiveEnv& env, const Credential& cred, std::string_view symbol,
                                  int64_t ticket,
                                  const exchange::ExResult<exchange::ProtectivePlacement>& placed);
// One stop or take-profit under a fresh ticket; a lost answer is settled by
// looking the order up by its ticket before anything else happens.
ProtectivePlace place_protective_once(LiveEnv& env, const Credential& cred, std::string_view symbol,
                                      double trigger, bool is_long, bool take_profit);

// The note of a position protected by a close-position stop that is not
// the system's, said once per position.
inline constexpr const char* kForeignStopNote = "liveProtectedByUserStop";
void note_foreign_stop(LiveDesk& desk, std::string_view signal_id, std::string_view symbol);

// A placement refused because a close-position order of its kind already
// rests on the position's side (closing_order_rests): the one there is read.
// The system's own is Resting with its id, another's is Foreign; InDoubt
// (the refusal kept) when it cannot be read, and Absent without an error
// when none rests any more. Any other outcome is given back as it is.
ProtectivePlace read_resting_close(LiveEnv& env, const Credential& cred, std::string_view symbol,
                                   bool is_long, bool take_profit, ProtectivePlace refused);

// True when the exchange only held a placement off for a moment: the
// request never reached it, or it was rate-limited. Never a refusal.
bool held_off(const ProtectivePlace& p);
// A plain refusal of the placement by the exchange (or of the key).
bool refused(const ProtectivePlace& p);

// place_protective_once, sent again while the exchange held it off or its
// lost answer was looked up and it was never there: up to three sends 1 s
// apart (one that never reached the exchange is looked up by its ticket
// first). A refusal, or an answer still in doubt, ends it at once. After a
// lost one, only the one that rests is kept of its own of the kind.
ProtectivePlace place_protective_retried(LiveEnv& env, const Credential& cred,
                                         std::string_view symbol, double trigger, bool is_long,
                                         bool take_profit);

// A stop or take-profit at `trigger` for the symbol's position: one of its
// own already resting there is kept (outdated ones of its own cancelled),
// else one is placed with place_protective_retried; refused as one of its
// kind rests on the side, that one is read (read_resting_close).
ProtectivePlace keep_or_place(LiveEnv& env, const Credential& cred, std::string_view symbol,
                              double trigger, bool is_long, bool take_profit, double tick);

// The id of a stop (or take-profit) of its own resting on the symbol at
// `trigger` (within half a tick); nothing is cancelled.
std::optional<int64_t> own_resting_at(LiveEnv& env, const Credential& cred, std::string_view symbol,
                                      bool is_long, bool take_profit, double trigger, double tick);

// Whose the position a fill was read from is, asked before it would be
// flattened for want of a stop (an entry whose answer was lost took its fill
// from the account): the entry's, with the fill to close (the order's own,
// once found); someone else's, the entry's order having ended unfilled; or
// not known yet.
enum class Whose : uint8_t { Entry, Others, Unknown };
using WhoseFill = std::function<Whose(OrderFill& closing)>;

// How protect_fill begins.
enum class ProtectStart : uint8_t {
    // A fresh fill: the symbol held no order a moment ago.
    Fresh,
    // A fill found again (after a restart, or late): the symbol's own resting
    // stop or take-profit at its level is kept, others of its own cancelled,
    // before anything is placed.
    KeepResting,
};

// The stop (up to three attempts) and a take-profit for a fill (sent again,
// as the stop, while the exchange holds it off); a stop refused as a
// close-position stop already rests on the side is read: its own is kept,
// another's protects the position (closing_stop_rests, noted); no stop
// otherwise means a flatten:
// "liveProtectiveStopFailed" once confirmed flat, else a Protection without stop ("liveUnprotected"
// noted). A placement whose answer is lost is looked up by its ticket before another goes out; one
// the exchange refuses has the symbol's own resting stops looked at once (one may rest already, or
// an outdated one of its own stand in the way). Once they rest the position is still the fill's
// only at its size and with no fill that closed some of it since the entry (sent at `entry_ms`,
// wall ms; 0: just before this call); otherwise its orders go and it is `closed_meanwhile`.
// With `whose`, a flatten waits for it: someone else's position is not
// closed ("liveOrderFailed"), one not known whose neither ("liveOrderUnconfirmed",
// "liveUnprotected" noted), and the entry's is closed to the size it gives.
Result<Protection> protect_fill(LiveEnv& env, const model::TakeProfitTarget& target,
                                const Credential& cred, const signal::Signal& signal,
                                const OrderFill& fill, double fallback_price, double tick,
                                ProtectStart start = ProtectStart::Fresh, uint64_t entry_ms = 0,
                                const WhoseFill& whose = {});

// Closes with reduce-only orders what the account still shows on the side of
// the position, up to three passes 1 s apart (a close refused for a moment
// goes again within its pass, once the asked wait is over); true once two
// account reads in a row show the symbol flat (its open orders are then
// cancelled).
// With `keep`, what the account holds beyond the position's own share (not
// the system's) stays: only what is above it is closed, and the account
// holding no more than it on the side is done.
bool flatten_confirmed(LiveEnv& env, const Credential& cred, std::string_view symbol, double qty,
                       bool is_long, double keep = 0);

// The exchange's spot price for spot bots, its futures price otherwise.
std::optional<double> live_price(ExchangeManager& exchange, std::string_view exchange_id,
                                 std::string_view symbol, BotKind kind);
// live_price, else a live position's entry price.
std::optional<double> close_price(ExchangeManager& exchange, const model::OpenPosition& p);

}  // namespace vorlo::bot::engine
